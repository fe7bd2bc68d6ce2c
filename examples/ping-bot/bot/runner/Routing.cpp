/*
 * Takes what Discord sends to the module that handles it. For interactions, routeInteractions
 * drops repeats, rebuilds an Interaction from the raw event and passes it to handle, which finds
 * the handler with handlerFor, runs it and turns an exception into an answer and a journal line.
 * The HTTP endpoint enters at handle, without the repeat check. Message, member and reaction
 * events skip all this and go straight from DPP to the modules' functions.
 */
#include "Routing.h"

#include "ServiceManager.h"

#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

namespace runner {

// The bits are OR-ed together, so two modules with the same event ask for it once. Handling
// messages does not add MESSAGE_CONTENT here: that one is asked for through runBot.
uint32_t intentsFor(const std::vector<Module>& modules)
{
    uint32_t intents = 0;
    for (const Module& module : modules) {
        if (module.events.message) {
            intents |= dpp::i_guild_messages | dpp::i_direct_messages;
        }
        if (module.events.memberJoined) {
            intents |= dpp::i_guild_members;
        }
        if (module.events.reaction) {
            intents |= dpp::i_guild_message_reactions | dpp::i_direct_message_reactions;
        }
    }
    return intents;
}

std::string privilegedIntents(uint32_t intents)
{
    std::string names;
    // The names come in the order of this list: members and message content together give
    // "GUILD_MEMBERS, MESSAGE_CONTENT", and no privileged intent gives "".
    for (const auto& [intent, name] :
         {std::pair<uint32_t, const char*>{dpp::i_guild_members, "GUILD_MEMBERS"},
          {dpp::i_guild_presences, "GUILD_PRESENCES"},
          {dpp::i_message_content, "MESSAGE_CONTENT"}}) {
        if ((intents & intent) != 0) {
            names += (names.empty() ? "" : ", ") + std::string(name);
        }
    }
    return names;
}

// The pointer returned leads into modules, so it holds only while that vector and its modules stay
// unchanged.
const Handler* handlerFor(const std::vector<Module>& modules, const Interaction& interaction)
{
    const unsigned type = interaction.type();
    if (type == 2 || type == 4) {
        // "config set" gives "config". A name without a space gives npos as the length, and so the
        // whole name.
        const std::string command = interaction.name().substr(0, interaction.name().find(' '));
        // A slash command where the data carries no whole-number type. The kind is compared as
        // well as the name, because a slash command and a context-menu command may share a name.
        unsigned kind = 1;
        const dpp::json& raw = interaction.raw();
        if (const auto data = raw.find("data"); data != raw.end() && data->is_object()) {
            const auto given = data->find("type");
            kind = given != data->end() && given->is_number_integer() ? given->get<unsigned>() : 1;
        }
        for (const Module& module : modules) {
            for (const Command& each : module.commands) {
                if (each.name == command && static_cast<unsigned>(each.kind) == kind) {
                    // The first match ends the search. Autocomplete for a command without a
                    // complete handler gives nullptr, not the command's own handler.
                    return type == 2 ? &each.handle : (each.complete ? &each.complete : nullptr);
                }
            }
        }
        return nullptr;
    }
    const Handler* found = nullptr;
    size_t longest = 0;
    const std::string customId = interaction.customId();
    for (const Module& module : modules) {
        for (const Component& each : type == 5 ? module.modals : module.components) {
            // For "roll:again:6", the prefix "roll:" matches with 5 characters and "roll:again:"
            // then replaces it with 11; in the other order, the shorter one is passed over. Of two
            // equal prefixes the later wins, and an empty prefix takes whatever no other matches.
            if (each.prefix.size() >= longest && customId.rfind(each.prefix, 0) == 0) {
                found = &each.handle;
                longest = each.prefix.size();
            }
        }
    }
    return found;
}

namespace {

// A handler that threw: said in the journal, and, for the user, a short
// answer for their eyes alone (after a deferral, a follow-up).
void failed(Interaction& interaction, const std::string& why)
{
    const bool command = interaction.type() == 2 || interaction.type() == 4;
    say(LOG_ERR, "the handler of " +
                     (command ? "/" + interaction.name() : "'" + interaction.customId() + "'") +
                     " failed: " + why);
    if (interaction.type() == 4) {
        return; // an autocomplete shows no message
    }
    dpp::message sorry("Something went wrong; it has been noted.");
    sorry.set_flags(dpp::m_ephemeral);
    // This runs inside handle's catch blocks, so a failure to send the apology must be caught here
    // or it would leave handle.
    try {
        // A handler may throw after it has answered. Only one first answer is taken, so the
        // apology then goes as a follow-up.
        if (!interaction.answered()) {
            interaction.reply(sorry);
        } else {
            interaction.followUp(sorry);
        }
    } catch (const std::exception&) {
        // nothing more can be said to the user
    }
}

} // namespace

void handle(const std::vector<Module>& modules, Interaction& interaction)
{
    const Handler* handler = handlerFor(modules, interaction);
    // An empty Handler counts as none: calling an empty std::function would throw
    // std::bad_function_call.
    if (handler == nullptr || !*handler) {
        return;
    }
    try {
        (*handler)(interaction);
    } catch (const std::exception& error) {
        failed(interaction, error.what());
    } catch (...) {
        failed(interaction, "an exception that is not a std::exception");
    }
}

namespace {

// DPP may raise more than one event for one interaction: each is handled once.
class SeenInteractions
{
public:
    bool first(dpp::snowflake id)
    {
        // The search and the insertion share one hold of the lock, so two threads with the same id
        // cannot both be told it is the first.
        const std::lock_guard<std::mutex> hold(lock);
        for (const dpp::snowflake seen : recent) {
            if (seen == id) {
                return false;
            }
        }
        recent.push_back(id);
        // Only the latest 256 ids are kept, which bounds both the memory and the search: the 257th
        // pushes out the oldest.
        if (recent.size() > 256) {
            recent.pop_front();
        }
        return true;
    }

private:
    std::mutex lock;
    std::deque<dpp::snowflake> recent;
};

} // namespace

void routeInteractions(dpp::cluster& cluster, const std::vector<Module>& modules,
                       const std::shared_ptr<Responder>& responder)
{
    // Shared, because each registration below copies route: all the copies must look in the same
    // list for a repeat to be noticed.
    auto seen = std::make_shared<SeenInteractions>();
    // modules is held by reference and must outlive the cluster's handlers.
    const auto route = [&modules, responder, seen](const dpp::interaction_create_t& event) {
        if (!seen->first(event.command.id)) {
            return;
        }
        dpp::json raw;
        try {
            // Only the "d" of the gateway's envelope is kept, so a handler sees the same shape as
            // for a posted interaction.
            raw = dpp::json::parse(event.raw_event).at("d");
        } catch (const std::exception&) {
            return; // not Discord's: nothing to answer
        }
        Interaction interaction(std::move(raw), responder);
        handle(modules, interaction);
    };
    cluster.on_slashcommand(route);
    cluster.on_user_context_menu(route);
    cluster.on_message_context_menu(route);
    cluster.on_autocomplete(route);
    cluster.on_button_click(route);
    cluster.on_select_click(route);
    cluster.on_form_submit(route);
    // DPP calls every function attached to an event, so several modules can each handle messages.
    for (const Module& module : modules) {
        if (module.events.message) {
            cluster.on_message_create(module.events.message);
        }
        if (module.events.memberJoined) {
            cluster.on_guild_member_add(module.events.memberJoined);
        }
        if (module.events.reaction) {
            cluster.on_message_reaction_add(module.events.reaction);
        }
    }
}

} // namespace runner
