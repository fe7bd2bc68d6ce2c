/*
 * Brings Discord's global commands in line with the modules' by a chain of requests in which each
 * answer sends the next. start builds the definitions and asks for the list, answered keeps in
 * toSend what notHeldBy finds missing or different, and send then works through it from the front.
 * A failure worth another try is left to tick through retryAt and retryDue, and any other ends the
 * session with fail. Callbacks reach the object through the shared Answering, whose lock is held
 * for the whole of answered.
 */
#include "CommandRegistration.h"

#include "ServiceManager.h"
#include "Timing.h"

#include <algorithm>
#include <exception>
#include <string>

namespace runner {

namespace {

// Whether a field that Discord may leave out has the value that means.
bool isDiscordDefault(const dpp::json& value)
{
    // empty() covers arrays and objects but is false for a string, hence the separate test. A
    // number 0 is not taken as a default.
    return value.is_null() || value == false || value.empty() ||
           (value.is_string() && value.get_ref<const std::string&>().empty());
}

} // namespace

// The comparison runs one way: only our fields are visited. Ours {name: "ping", nsfw: false}
// matches theirs {id: "1", name: "ping"}, because id is never looked up and a missing nsfw means
// false.
bool sameDefinition(const dpp::json& ours, const dpp::json& theirs)
{
    if (ours.is_object()) {
        return theirs.is_object() &&
               std::all_of(ours.items().begin(), ours.items().end(), [&](const auto& field) {
                   const std::string& key = field.key();
                   if (key == "id" || key == "application_id" || key == "version") {
                       return true;
                   }
                   const auto found = theirs.find(key);
                   return found == theirs.end() || found->is_null() ? isDiscordDefault(field.value())
                                                                    : sameDefinition(field.value(), *found);
               });
    }
    if (ours.is_array()) {
        // Order counts, so options in another order make the command differ. The sizes are
        // compared first because std::equal reads as many elements of theirs as ours has.
        return theirs.is_array() && theirs.size() == ours.size() &&
               std::equal(ours.begin(), ours.end(), theirs.begin(),
                          [](const dpp::json& a, const dpp::json& b) { return sameDefinition(a, b); });
    }
    return ours == theirs;
}

CommandRegistration::~CommandRegistration()
{
    // Waits for an answer being handled on another thread; those that come later find no target,
    // and their shared pointer keeps the lock itself alive.
    const std::lock_guard<std::recursive_mutex> hold(answering->lock);
    answering->to = nullptr;
}

void CommandRegistration::start()
{
    // Appends to definitions, so start is meant to run once, and after READY, which fills in
    // cluster.me.
    for (const Module& module : modules) {
        for (const Command& command : module.commands) {
            dpp::slashcommand& definition =
                definitions.emplace_back(command.name, command.description, cluster.me.id);
            // Set again once typed: DPP lowercases a slash command's name,
            // and a context menu's keeps its case.
            definition.set_type(static_cast<dpp::slashcommand_contextmenu_type>(command.kind))
                .set_name(command.name);
            for (const dpp::command_option& option : command.options) {
                definition.add_option(option);
            }
        }
    }
    send();
}

void CommandRegistration::tick()
{
    {
        // Released before send: an answer that comes within that call may set the next retry,
        // which takes this same non-recursive lock.
        const std::lock_guard<std::mutex> hold(retryLock);
        if (!retryDue || std::chrono::steady_clock::now() < retryAt) {
            return;
        }
        retryDue = false;
    }
    send();
}

// One request at a time: the list, then each command still to send.
void CommandRegistration::send()
{
    // Counted before the request goes out, so that its answer sees 1 on the first try.
    ++tries;
    auto then = [answering = answering](const dpp::confirmation_callback_t& answer) {
        const std::lock_guard<std::recursive_mutex> hold(answering->lock);
        if (answering->to != nullptr) {
            answering->to->answered(answer);
        }
    };
    if (!listed) {
        cluster.global_commands_get(then);
    } else {
        // The command stays at the front until Discord takes it, so a retry sends the same one.
        // Creating a command whose name and type exist overwrites it, which is how a changed one
        // is updated.
        cluster.global_command_create(toSend.front(), then);
    }
}

void CommandRegistration::answered(const dpp::confirmation_callback_t& answer)
{
    const unsigned status = answer.http_info.status;
    // DPP reports a request that got no answer at all (status 0, the
    // connection failed) as no error: only Discord's 2xx is taken.
    if (!answer.is_error() && status >= 200 && status < 300) {
        // Each request has its own count of tries.
        tries = 0;
        if (!listed) {
            listed = true;
            toSend = notHeldBy(answer.http_info.body);
            if (toSend.empty()) {
                say(LOG_INFO,
                    "Discord holds the bot's " + std::to_string(definitions.size()) + " command(s) already");
                finished = true;
                return;
            }
        } else {
            toSend.erase(toSend.begin());
            ++sent;
            if (toSend.empty()) {
                say(LOG_INFO, "registered " + std::to_string(sent) + " command(s) with Discord");
                finished = true;
                return;
            }
        }
        send();
        return;
    }
    const dpp::error_info error = answer.get_error();
    // A list request without an answer gives "Discord did not list the commands: no answer".
    const std::string what =
        std::string("Discord did not ") + (listed ? "take" : "list") +
        " the commands: " + (status == 0 ? "no answer" : "HTTP " + std::to_string(status)) +
        (error.code != 0 ? ", error " + std::to_string(error.code) : "") +
        (error.message.empty() ? "" : ": " + error.message);
    // Other statuses, 400 or 403 say, are refusals that the same request would meet again; fail is
    // told so by its second argument.
    const bool again = status == 429 || status >= 500 || status == 0;
    if (!again || tries >= registrationTries) {
        const std::lock_guard<std::mutex> hold(session.lock);
        session.fail(what + (again ? " (" + std::to_string(tries) + " tries)" : ""), !again);
        return;
    }
    const std::chrono::milliseconds after = retryAfter(answer);
    // Rounded up to whole seconds: 1500 ms is said as 2 s, 1000 ms as 1 s.
    say(LOG_WARNING, what + "; trying again in " + std::to_string((after.count() + 999) / 1000) + " s");
    const std::lock_guard<std::mutex> hold(retryLock);
    retryAt = std::chrono::steady_clock::now() + after;
    retryDue = true;
}

// The bot's definitions that Discord's list, as it sent it, does not
// hold as they are; all of them where the list cannot be read.
std::vector<dpp::slashcommand> CommandRegistration::notHeldBy(const std::string& list) const
{
    dpp::json held;
    try {
        held = dpp::json::parse(list);
    } catch (const std::exception&) {
        // Sending them all costs only requests, as a command already there is overwritten with the
        // same definition.
        return definitions;
    }
    std::vector<dpp::slashcommand> missing;
    for (const dpp::slashcommand& definition : definitions) {
        const dpp::json ours = dpp::json::parse(definition.build_json(false));
        // Valid JSON that is no array holds nothing, so every definition is sent then too.
        const bool holds = held.is_array() &&
                           std::any_of(held.begin(), held.end(),
                                       [&](const dpp::json& theirs) { return sameDefinition(ours, theirs); });
        if (!holds) {
            missing.push_back(definition);
        }
    }
    return missing;
}

// Discord's retry_after; or, where it gives none, a backoff that
// doubles with each try.
std::chrono::milliseconds CommandRegistration::retryAfter(const dpp::confirmation_callback_t& answer) const
{
    try {
        const auto body = dpp::json::parse(answer.http_info.body);
        if (body.contains("retry_after") && body["retry_after"].is_number()) {
            return fromRetryAfter(body["retry_after"].get<double>());
        }
    } catch (const std::exception&) {
        // no body of Discord's: the backoff stands
    }
    // tries is at least 1 here, the number of the try that just failed.
    return registrationBackoff(tries);
}

} // namespace runner
