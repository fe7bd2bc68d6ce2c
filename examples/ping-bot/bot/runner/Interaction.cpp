/*
 * Reads an interaction out of Discord's JSON and sends its answers through a Responder. The
 * getters walk the JSON with member and text, which turn a missing or wrongly typed part into null
 * or an empty string, so that they need no checks at each level. reply, update, defer,
 * deferUpdate, showModal and suggest each build a response and pass it through answer, which lets
 * one by; followUp and editAnswer go straight to the responder.
 */
#include "Interaction.h"

#include <stdexcept>
#include <utility>

namespace {

const dpp::json& empty()
{
    // Static, so that loops and callers can hold a reference to it.
    static const dpp::json none = dpp::json::array();
    return none;
}

const dpp::json& member(const dpp::json& object, const char* key)
{
    // A null that outlives the call, so calls can be chained: member of a null is null again. What
    // is found is a reference into object, which therefore must not be a temporary.
    static const dpp::json null;
    if (!object.is_object()) {
        return null;
    }
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

std::string text(const dpp::json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Discord's option types: 3 string, 4 integer, 5 boolean, 6 user,
// 7 channel, 8 role, 9 mentionable, 10 number, 11 attachment.
dpp::command_value valueOf(const dpp::json& option)
{
    const dpp::json& value = member(option, "value");
    // A type that is missing counts as 0 and ends in the default, as subcommands do. A known type
    // with an unfit value gives the zero of its own kind, so an integer option holds an int64_t
    // even then.
    const unsigned kind = member(option, "type").is_number() ? member(option, "type").get<unsigned>() : 0;
    switch (kind) {
    case 3: return text(value);
    case 4: return value.is_number() ? value.get<int64_t>() : int64_t{0};
    case 5: return value.is_boolean() && value.get<bool>();
    case 10: return value.is_number() ? value.get<double>() : 0.0;
    case 6:
    case 7:
    case 8:
    case 9:
    // Discord writes IDs as strings, since 64 bits do not fit a JavaScript number.
    case 11: return dpp::snowflake(value.is_string() ? value.get<std::string>() : std::string("0"));
    default: return std::monostate{};
    }
}

} // namespace

Interaction::Interaction(dpp::json raw, std::shared_ptr<Responder> answeredBy)
    : json(std::move(raw)), responder(std::move(answeredBy))
{
    // Reads the member, as raw has been moved from.
    parsed.fill_from_json(&json);
}

unsigned Interaction::type() const
{
    const dpp::json& kind = member(json, "type");
    return kind.is_number() ? kind.get<unsigned>() : 0;
}

std::string Interaction::name() const
{
    const dpp::json& data = member(json, "data");
    // Components (3) and modal submits (5) have no command name; their custom ID stands in for it.
    if (type() == 3 || type() == 5) {
        return text(member(data, "custom_id"));
    }
    std::string path = text(member(data, "name"));
    // Follows subcommand groups (2) and subcommands (1) down: config holding the group role
    // holding add gives "config role add". The first entry of a level is enough to tell, as
    // Discord sends a chosen subcommand alone; a plain option ends the walk.
    for (const dpp::json* level = &member(data, "options"); level->is_array() && !level->empty();) {
        const dpp::json& sub = level->front();
        const dpp::json& kind = member(sub, "type");
        if (!kind.is_number() || (kind.get<unsigned>() != 1 && kind.get<unsigned>() != 2)) {
            break;
        }
        path += " " + text(member(sub, "name"));
        level = &member(sub, "options");
    }
    return path;
}

std::string Interaction::customId() const
{
    return text(member(member(json, "data"), "custom_id"));
}

const dpp::json& Interaction::options() const
{
    const dpp::json* level = &member(member(json, "data"), "options");
    // The same walk as in name, but it keeps the level where it ends: for "config role add" these
    // are the options of add. A subcommand without options leads to a null, hence the empty array
    // below. The reference lasts as long as this interaction's JSON.
    while (level->is_array() && !level->empty()) {
        const dpp::json& kind = member(level->front(), "type");
        if (!kind.is_number() || (kind.get<unsigned>() != 1 && kind.get<unsigned>() != 2)) {
            return *level;
        }
        level = &member(level->front(), "options");
    }
    return level->is_array() ? *level : empty();
}

dpp::command_value Interaction::option(const std::string& optionName) const
{
    for (const dpp::json& option : options()) {
        if (text(member(option, "name")) == optionName) {
            return valueOf(option);
        }
    }
    // An optional option that the user left out ends here, so a caller has to check for monostate
    // before reading a value.
    return std::monostate{};
}

std::vector<std::string> Interaction::values() const
{
    std::vector<std::string> chosen;
    // Both branches are references, so no array is copied. An interaction without values, such as
    // a button's, gives an empty vector.
    for (const dpp::json& value : member(member(json, "data"), "values").is_array()
                                      ? member(member(json, "data"), "values")
                                      : empty()) {
        chosen.push_back(text(value));
    }
    return chosen;
}

std::string Interaction::field(const std::string& inputId) const
{
    // A modal's inputs lie two levels down: rows, each with components of its own. An unknown ID
    // and an input left blank both give an empty string.
    const dpp::json& rows = member(member(json, "data"), "components");
    for (const dpp::json& row : rows.is_array() ? rows : empty()) {
        const dpp::json& inputs = member(row, "components");
        for (const dpp::json& input : inputs.is_array() ? inputs : empty()) {
            if (text(member(input, "custom_id")) == inputId) {
                return text(member(input, "value"));
            }
        }
    }
    return {};
}

std::string Interaction::focused() const
{
    for (const dpp::json& option : options()) {
        // Discord marks the option being typed in an autocomplete; without such a mark the result
        // is empty.
        if (member(option, "focused").is_boolean() && member(option, "focused").get<bool>()) {
            return text(member(option, "name"));
        }
    }
    return {};
}

std::string Interaction::typed() const
{
    for (const dpp::json& option : options()) {
        if (member(option, "focused").is_boolean() && member(option, "focused").get<bool>()) {
            const dpp::json& value = member(option, "value");
            // A value that is not a string is written back as JSON text: the number 12 gives "12".
            return value.is_string() ? value.get<std::string>() : value.dump();
        }
    }
    return {};
}

dpp::snowflake Interaction::target() const
{
    return {text(member(member(json, "data"), "target_id"))};
}

std::chrono::milliseconds Interaction::age() const
{
    // From the steady clock, so a change of the system's time cannot make an interaction look
    // late.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - came);
}

void Interaction::answer(const dpp::interaction_response& response)
{
    if (first) {
        throw std::logic_error("an interaction is answered once; later, followUp or editAnswer");
    }
    // Set before the responder is called, so an answer whose sending throws still counts as the
    // one.
    first = true;
    responder->respond(*this, response);
}

void Interaction::reply(const dpp::message& message)
{
    answer(dpp::interaction_response(dpp::ir_channel_message_with_source, message));
}

void Interaction::reply(const std::string& content, bool ephemeral)
{
    dpp::message message(content);
    if (ephemeral) {
        message.set_flags(dpp::m_ephemeral);
    }
    reply(message);
}

void Interaction::update(const dpp::message& message)
{
    answer(dpp::interaction_response(dpp::ir_update_message, message));
}

void Interaction::defer(bool ephemeral)
{
    dpp::message message;
    if (ephemeral) {
        // The flag has to go with the deferral: Discord fixes then whether the answer that fills
        // it in is seen by the user alone.
        message.set_flags(dpp::m_ephemeral);
    }
    answer(dpp::interaction_response(dpp::ir_deferred_channel_message_with_source, message));
}

void Interaction::deferUpdate()
{
    // For components: acknowledges the click without showing a loading state, and the message can
    // be edited later.
    answer(dpp::interaction_response(dpp::ir_deferred_update_message));
}

void Interaction::showModal(const dpp::interaction_modal_response& modal)
{
    // Passed by reference to its base, so it stays a modal and the responder can still tell it by
    // its type.
    answer(modal);
}

void Interaction::suggest(const std::vector<dpp::command_option_choice>& choices)
{
    dpp::interaction_response response(dpp::ir_autocomplete_reply);
    for (const dpp::command_option_choice& choice : choices) {
        response.add_autocomplete_choice(choice);
    }
    // An empty list is sent as well, and counts as the answer.
    answer(response);
}

void Interaction::followUp(const dpp::message& message)
{
    // Nothing here checks that an answer went first; the caller keeps that order. It may be called
    // repeatedly.
    responder->followUp(*this, message);
}

void Interaction::editAnswer(const dpp::message& message)
{
    responder->editAnswer(*this, message);
}
