#include "BotRunner.h"

#include "HealthEndpoint.h"
#include "IdentifyLock.h"
#include "ServiceManager.h"
#include "SessionBudget.h"
#include "ShardSettings.h"
#include "../../include/TlsVerification.h"

#include <dpp/dpp.h>

#include <pthread.h>
#include <sysexits.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <utility>

namespace {

// Discord answers IDENTIFY within seconds. A cluster whose first gateway
// connection failed goes on without one and never retries, so a start
// with no READY by then is given up, and a new cluster tries again.
constexpr auto readyTimeout = std::chrono::seconds(15);
// A stop closes the gateway session within this, or the process ends
// without it: DPP's shutdown waits on a network that may not answer.
constexpr auto shutdownBound = std::chrono::seconds(3);
// How often the registration of the commands is tried, where Discord
// asks for a retry (429) or fails on its side (5xx).
constexpr int registrationTries = 5;
// The longest pause between two tries to reach Discord at the start.
constexpr auto maxPause = std::chrono::seconds(60);
// Discord's bound: one IDENTIFY per bucket in this time. DPP identifies
// its shards one at a time, this far apart.
constexpr auto identifyWindow = std::chrono::seconds(5);

std::string withoutToken(std::string text, const std::string& token)
{
    for (auto at = text.find(token); !token.empty() && at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), "<token>");
    }
    return text;
}

// Why Discord closed the gateway for good, for the close codes that no
// reconnect can mend; "" for the others, which DPP reconnects after.
std::string permanentCloseReason(unsigned code)
{
    switch (code) {
    case 4004: return "the token was refused (revoked or wrong): give the bot its current token";
    case 4010: return "the shard was refused as invalid: check the shard settings";
    case 4011: return "Discord requires this bot to be sharded";
    case 4012: return "the gateway API version is not one Discord serves";
    case 4013: return "the intents asked for are invalid";
    case 4014:
        return "the intents asked for are not enabled for this application (Developer Portal, Bot, "
               "Privileged Gateway Intents)";
    default: return {};
    }
}

// The exit status a stop under way has settled on, or -1. DPP's threads
// may throw as it shuts a connection that Discord has already closed (a
// write to it fails): that is no crash, and the status stands.
std::atomic<int> stopStatus{-1};

[[noreturn]] void endOnUncaught()
{
    const int status = stopStatus;
    if (status < 0) {
        std::abort();
    }
    std::cout.flush();
    std::_Exit(status);
}

// What the cluster's threads report to main, under lock.
struct Session {
    std::mutex lock;
    pthread_t main = ::pthread_self();
    bool ready = false;
    bool connected = false;         // the gateway is up; false while DPP reconnects
    int failedTries = 0;            // DPP's lines while reconnecting, held back
    bool stopping = false;          // DPP's warnings of its own shutdown are no news
    bool returned = false;          // cluster::start has returned or thrown
    std::string failure;            // why the start failed
    bool permanent = false;         // and that no restart would mend it
    std::string lastWarning;        // DPP's, held back until READY
    std::set<uint32_t> readyShards; // of this process's, READY at least once
    bool allReady = false;          // every one of them

    // Main waits for signals alone: this makes a report one.
    void wake() const { ::pthread_kill(main, SIGUSR1); }
    void fail(const std::string& why, bool forGood)
    {
        if (failure.empty()) {
            failure = why;
            permanent = forGood;
            if (forGood) {
                stopStatus = EX_CONFIG; // what the stop that follows exits with
            }
        }
        wake();
    }
};

// The cluster's health, from its timer on the first shard's own thread,
// once a second: a heartbeat that Discord left unacknowledged until the
// next one was due means the connection is dead, though its socket may
// stay open, and the shard is dropped so that DPP reconnects and resumes.
// Else the watchdog hears that the bot is well.
class HealthCheck
{
public:
    HealthCheck(dpp::cluster& watched, Session& reported) : cluster(watched), session(reported) {}

    void tick()
    {
        const time_t now = std::time(nullptr);
        bool healthy = true;
        for (const auto& [id, shard] : cluster.get_shards()) {
            const auto interval = static_cast<time_t>((shard->heartbeat_interval + 999) / 1000);
            if (interval == 0 || !shard->is_connected()) {
                healthy = false;
                continue;
            }
            const time_t silent = now - shard->last_heartbeat_ack;
            if (shard->last_heartbeat > shard->last_heartbeat_ack && silent >= 2 * interval) {
                {
                    const std::lock_guard<std::mutex> hold(session.lock);
                    session.connected = false;
                    session.failedTries = 0;
                }
                say(LOG_WARNING, "no heartbeat ACK from Discord's gateway for " + std::to_string(silent) +
                                     " s (shard " + std::to_string(id) +
                                     "): the connection is dead; resuming");
                notifyStatus("reconnecting: no heartbeat ACK");
                shard->close();
                healthy = false;
            }
        }
        if (healthy) {
            notifyWatchdog();
        }
    }

private:
    dpp::cluster& cluster;
    Session& session;
};

// Whether a field that Discord may leave out has the value that means.
bool isDiscordDefault(const dpp::json& value)
{
    return value.is_null() || value == false || value.empty() ||
           (value.is_string() && value.get_ref<const std::string&>().empty());
}

// Whether Discord's definition of a command says what the bot's does:
// every field the bot's sets, where Discord's leaving one out means its
// default (false, empty, none). Fields only Discord sets are not compared,
// nor those the bot leaves to Discord.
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
        return theirs.is_array() && theirs.size() == ours.size() &&
               std::equal(ours.begin(), ours.end(), theirs.begin(),
                          [](const dpp::json& a, const dpp::json& b) { return sameDefinition(a, b); });
    }
    return ours == theirs;
}

// Registers the commands and makes sure Discord took them. Discord's list
// is read first, and only a command it lacks or defines otherwise is
// sent, one at a time: a start with nothing changed writes nothing, and
// the application's other commands (another program's, or one the bot
// no longer has) are left as they are. A 429 or a failure of Discord's
// own is tried again after the time it asks for; a refusal ends the bot,
// which would answer nothing.
class CommandRegistration
{
public:
    CommandRegistration(dpp::cluster& registering, Session& reported,
                        const std::vector<SlashCommand>& registered)
        : cluster(registering), session(reported), commands(registered)
    {}

    // Once READY has said whose commands they are.
    void start()
    {
        for (const SlashCommand& command : commands) {
            dpp::slashcommand& definition =
                definitions.emplace_back(command.name, command.description, cluster.me.id);
            for (const dpp::command_option& option : command.options) {
                definition.add_option(option);
            }
        }
        send();
    }

    // Once a second, from the cluster's timer: sends a try that is due. A
    // timer of its own could not be stopped from its own callback, which
    // DPP would free under it.
    void tick()
    {
        {
            const std::lock_guard<std::mutex> hold(retryLock);
            if (!retryDue || std::chrono::steady_clock::now() < retryAt) {
                return;
            }
            retryDue = false;
        }
        send();
    }

private:
    // One request at a time: the list, then each command still to send.
    void send()
    {
        ++tries;
        auto then = [this](const dpp::confirmation_callback_t& answer) { answered(answer); };
        if (!listed) {
            cluster.global_commands_get(then);
        } else {
            cluster.global_command_create(toSend.front(), then);
        }
    }

    void answered(const dpp::confirmation_callback_t& answer)
    {
        const unsigned status = answer.http_info.status;
        // DPP reports a request that got no answer at all (status 0, the
        // connection failed) as no error: only Discord's 2xx is taken.
        if (!answer.is_error() && status >= 200 && status < 300) {
            tries = 0;
            if (!listed) {
                listed = true;
                toSend = notHeldBy(answer.http_info.body);
                if (toSend.empty()) {
                    say(LOG_INFO, "Discord holds the bot's " + std::to_string(definitions.size()) +
                                      " command(s) already");
                    return;
                }
            } else {
                toSend.erase(toSend.begin());
                ++sent;
                if (toSend.empty()) {
                    say(LOG_INFO, "registered " + std::to_string(sent) + " command(s) with Discord");
                    return;
                }
            }
            send();
            return;
        }
        const dpp::error_info error = answer.get_error();
        const std::string what =
            std::string("Discord did not ") + (listed ? "take" : "list") +
            " the commands: " + (status == 0 ? "no answer" : "HTTP " + std::to_string(status)) +
            (error.code != 0 ? ", error " + std::to_string(error.code) : "") +
            (error.message.empty() ? "" : ": " + error.message);
        const bool again = status == 429 || status >= 500 || status == 0;
        if (!again || tries >= registrationTries) {
            const std::lock_guard<std::mutex> hold(session.lock);
            session.fail(what + (again ? " (" + std::to_string(tries) + " tries)" : ""), !again);
            return;
        }
        const std::chrono::milliseconds after = retryAfter(answer);
        say(LOG_WARNING, what + "; trying again in " + std::to_string((after.count() + 999) / 1000) + " s");
        const std::lock_guard<std::mutex> hold(retryLock);
        retryAt = std::chrono::steady_clock::now() + after;
        retryDue = true;
    }

    // The bot's definitions that Discord's list, as it sent it, does not
    // hold as they are; all of them where the list cannot be read.
    [[nodiscard]] std::vector<dpp::slashcommand> notHeldBy(const std::string& list) const
    {
        dpp::json held;
        try {
            held = dpp::json::parse(list);
        } catch (const std::exception&) {
            return definitions;
        }
        std::vector<dpp::slashcommand> missing;
        for (const dpp::slashcommand& definition : definitions) {
            const dpp::json ours = dpp::json::parse(definition.build_json(false));
            const bool holds =
                held.is_array() && std::any_of(held.begin(), held.end(), [&](const dpp::json& theirs) {
                    return sameDefinition(ours, theirs);
                });
            if (!holds) {
                missing.push_back(definition);
            }
        }
        return missing;
    }

    // Discord's retry_after; or, where it gives none, a backoff that
    // doubles with each try.
    [[nodiscard]] std::chrono::milliseconds retryAfter(const dpp::confirmation_callback_t& answer) const
    {
        auto seconds = static_cast<double>(1U << tries.load());
        try {
            const auto body = dpp::json::parse(answer.http_info.body);
            if (body.contains("retry_after") && body["retry_after"].is_number()) {
                seconds = body["retry_after"].get<double>();
            }
        } catch (const std::exception&) {
            // no body of Discord's: the backoff stands
        }
        return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }

    dpp::cluster& cluster;
    Session& session;
    const std::vector<SlashCommand>& commands;
    std::vector<dpp::slashcommand> definitions;
    // Each answer comes on one of DPP's threads and sends the next request,
    // or hands it to the timer through retryLock: one request at a time.
    bool listed = false;
    std::vector<dpp::slashcommand> toSend;
    int sent = 0;
    std::atomic<int> tries{0}; // of the request under way
    std::mutex retryLock;
    bool retryDue = false;
    std::chrono::steady_clock::time_point retryAt;
};

// Whether a token is one that Discord could take: no whitespace and no
// control character, which a pasted file may carry.
bool tokenLooksSound(const std::string& token)
{
    return std::all_of(token.begin(), token.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7f;
    });
}

// The first of the signals waited for that comes before end, or 0 when
// none does (or the wait was interrupted).
int signalBefore(const sigset_t& waitedFor, std::chrono::steady_clock::time_point end)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                        static_cast<long>(left.count() % 1'000'000'000)};
    return std::max(::sigtimedwait(&waitedFor, nullptr, &wait), 0);
}

// Waits for SIGTERM or SIGINT for up to the time given; true if one came.
bool stopSignalled(const sigset_t& waitedFor, std::chrono::seconds waitFor)
{
    const auto end = std::chrono::steady_clock::now() + waitFor;
    while (std::chrono::steady_clock::now() < end) {
        const int signal = signalBefore(waitedFor, end);
        if (signal == SIGTERM || signal == SIGINT) {
            return true;
        }
    }
    return false;
}

// One cluster's life: from its start to a stop, a failure, or a start
// that another try may mend.
struct Outcome {
    enum Kind { Stopped, Failed, Retry } kind = Stopped;
    int status = 0;
    std::string why;
};

// What GET /gateway/bot said, written by DPP's thread that took the answer,
// which may come after the process stopped waiting for it.
struct GatewayAnswer {
    std::mutex lock;
    bool answered = false;
    bool ok = false;
    dpp::gateway gateway;
};

// Where Discord answers GET /gateway/bot: its budget of session starts
// checked against this process's own shards, waited for where it resets
// in time to cover them; then, where processes share the shards, the keys
// of this process's buckets taken in the identify lock (waited for while
// another holds one). Where Discord gives no answer, DPP's own start
// finds out why and says it. An outcome ends the start; none lets it go on.
std::optional<Outcome> beforeIdentify(dpp::cluster& cluster, Session& session, const ShardSettings& shards,
                                      IdentifyLock* lock, const sigset_t& waitedFor)
{
    const auto stopped = [](int signal) { return signal == SIGTERM || signal == SIGINT; };
    uint32_t maxConcurrency = 1;
    uint32_t total = std::max(shards.shards, 1U);
    for (;;) {
        auto answer = std::make_shared<GatewayAnswer>();
        cluster.get_gateway_bot([answer, &session](const dpp::confirmation_callback_t& reply) {
            const unsigned status = reply.http_info.status;
            {
                const std::lock_guard<std::mutex> hold(answer->lock);
                answer->answered = true;
                answer->ok = !reply.is_error() && status >= 200 && status < 300;
                if (answer->ok) {
                    answer->gateway = std::get<dpp::gateway>(reply.value);
                }
            }
            const std::lock_guard<std::mutex> hold(session.lock);
            session.wake();
        });
        const auto deadline = std::chrono::steady_clock::now() + readyTimeout;
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            if (stopped(signalBefore(waitedFor, deadline))) {
                return Outcome{Outcome::Stopped, 0, {}};
            }
            const std::lock_guard<std::mutex> hold(answer->lock);
            answered = answer->answered;
        }
        const std::lock_guard<std::mutex> hold(answer->lock);
        if (!answer->ok) {
            // A refused certificate ends the start here: DPP's own try
            // would be refused too, and would say only that it found no
            // shard count.
            if (const std::string refused = takeRefusedPeer(); !refused.empty()) {
                const std::string why = "refused the certificate of " + refused;
                say(LOG_ERR, "cannot start the bot: " + why);
                notifyStatus("failed: " + why);
                return Outcome{Outcome::Failed, 1, why};
            }
            break;
        }
        const dpp::gateway& gateway = answer->gateway;
        maxConcurrency = std::max(gateway.session_start_max_concurrency, 1U);
        total = shards.shards != 0 ? shards.shards : std::max(gateway.shards, 1U);
        const uint32_t owned = shards.ownedOf(total);
        const SessionBudget::Verdict verdict =
            SessionBudget::verdict(owned, gateway.session_start_remaining, gateway.session_start_total);
        if (verdict == SessionBudget::StartNow) {
            break;
        }
        if (verdict == SessionBudget::Never) {
            const std::string why = "Discord allows the bot " + std::to_string(gateway.session_start_total) +
                                    " session starts a day, fewer than this process's " +
                                    std::to_string(owned) +
                                    " shards: give it fewer (DISCORD_SHARDS, DISCORD_CLUSTERS)";
            say(LOG_ERR, "cannot start the bot: " + why);
            notifyStatus("failed for good: " + why);
            return Outcome{Outcome::Failed, EX_CONFIG, why};
        }
        const auto wait =
            std::chrono::milliseconds(gateway.session_start_reset_after) + std::chrono::seconds(1);
        const std::string why = "Discord allows " + std::to_string(gateway.session_start_remaining) +
                                " more session starts until its budget resets, and this process has " +
                                std::to_string(owned) + " shards to start";
        say(LOG_WARNING,
            why + ": waiting " + std::to_string((wait.count() + 999) / 1000) + " s for the reset");
        // A wait that ends, at the reset: not a start that failed.
        notifyStarting("waiting for Discord's session budget: " + why,
                       static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                           60);
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (stopped(signalBefore(waitedFor, until))) {
                return Outcome{Outcome::Stopped, 0, {}};
            }
        }
    }
    if (lock == nullptr) {
        return std::nullopt;
    }
    std::set<uint32_t> buckets;
    for (uint32_t shard = 0; shard < total; ++shard) {
        if (shards.owns(shard)) {
            buckets.insert(shard % maxConcurrency);
        }
    }
    // Long enough for DPP to identify every shard of the process, one per
    // 5 s, and to give up on a READY that does not come.
    const auto lifetime = identifyWindow * (shards.ownedOf(total) + 2) + readyTimeout;
    std::string said;
    auto pause = std::chrono::seconds(1);
    for (;;) {
        std::string why;
        try {
            if (lock->take({buckets.begin(), buckets.end()}, maxConcurrency,
                           static_cast<uint32_t>(std::chrono::milliseconds(lifetime).count()))) {
                return std::nullopt;
            }
            why = "another of the bot's processes is identifying";
            pause = std::chrono::seconds(1);
            // A wait that ends: the other's start, bounded by the key's lifetime.
            notifyStarting("waiting for " + why, static_cast<unsigned>(lifetime.count()) + 60);
        } catch (const std::exception& error) {
            why = "the identify lock at " + lock->where() + ": " + error.what();
            if (why != said) {
                say(LOG_WARNING, "cannot reach " + why + "; trying again");
            }
            pause = std::min(pause * 2, std::chrono::seconds(10));
        }
        if (why != said) {
            notifyStatus("waiting for " + why);
            said = why;
        }
        if (stopSignalled(waitedFor, pause)) {
            return Outcome{Outcome::Stopped, 0, {}};
        }
    }
}

// What the cluster's one-second timer does, kept out of its closure: DPP's
// shutdown frees a timer even while its callback runs on a shard's thread,
// so the callback reads nothing of the closure, and a stop first waits
// for a callback under way to end. One cluster at a time uses it.
struct TimerWork {
    std::atomic<bool> stopping{false};
    std::atomic<int> running{0};
    HealthCheck* health = nullptr;
    CommandRegistration* registration = nullptr;

    static void tick(dpp::timer /*handle*/)
    {
        TimerWork& work = instance();
        ++work.running;
        if (!work.stopping) {
            work.health->tick();
            if (work.registration != nullptr) {
                work.registration->tick();
            }
        }
        --work.running;
    }

    // Before the cluster's shutdown: no callback runs once this returns.
    void stop()
    {
        stopping = true;
        while (running != 0) {
            std::this_thread::yield();
        }
    }

    static TimerWork& instance()
    {
        static TimerWork work;
        return work;
    }
};

// A shard marked as ending does not reconnect once its session closes.
// DPP marks its shards so only one by one, inside its shutdown.
struct EndingShard : dpp::discord_client {
    static void mark(dpp::discord_client& shard) { shard.*(&EndingShard::terminating) = true; }
};

// DPP's shutdown closes its shards one after another, a second or so
// each: past a few shards the stop's bound would end the rest unclosed.
// Each connected session is sent its close frame first, all together.
void closeSessions(dpp::cluster& cluster)
{
    for (const auto& [id, shard] : cluster.get_shards()) {
        if (shard != nullptr) {
            EndingShard::mark(*shard);
        }
    }
    for (const auto& [id, shard] : cluster.get_shards()) {
        if (shard != nullptr && shard->is_connected()) {
            shard->send_close_packet();
        }
    }
}

Outcome runCluster(const std::string& token, const std::vector<SlashCommand>& commands, uint32_t intents,
                   const ShardSettings& shards, IdentifyLock* lock, bool firstTry, const sigset_t& waitedFor)
{
    Session session;
    dpp::cluster cluster(token, intents, shards.shards, shards.clusterId, shards.clusters);
    // A try after one that failed keeps saying why it waits.
    if (firstTry) {
        notifyStatus("connecting to Discord");
    }

    CommandRegistration registration(cluster, session, commands);
    HealthCheck health(cluster, session);

    // Held back while starting, so that a failed start says why in one
    // line. DPP reports the gateway's close codes and its reconnects only
    // in its log: a lost connection is one line, and DPP's tries to get it
    // back are counted, not shown.
    cluster.on_log([&session, &token](const dpp::log_t& event) {
        if (event.severity < dpp::ll_warning) {
            return;
        }
        const std::string message = withoutToken(event.message, token);
        static const std::regex closed("Error from underlying websocket: ([0-9]+)");
        std::smatch code;
        const std::lock_guard<std::mutex> hold(session.lock);
        const bool closedByDiscord = std::regex_search(message, code, closed);
        if (closedByDiscord) {
            const std::string reason = permanentCloseReason(static_cast<unsigned>(std::stoul(code[1])));
            if (!reason.empty()) {
                session.fail("Discord closed the gateway with " + code[1].str() + ": " + reason, true);
                return;
            }
        }
        if (session.stopping && event.severity < dpp::ll_error) {
            return;
        }
        // DPP says "SSL_connect error" for a connection that failed under it.
        const std::string unreached = takeUnreachedPeer();
        const std::string cause = unreached.empty() ? "dpp: " + message : "cannot reach " + unreached;
        if (!session.ready) {
            session.lastWarning = cause;
            session.wake();
            return;
        }
        const bool retry = message.rfind("Error establishing connection", 0) == 0;
        const bool lost = retry || message.find("Error from underlying websocket") != std::string::npos ||
                          message.rfind("Read loop ended", 0) == 0;
        if (!session.connected) {
            // While DPP reconnects, what fails is the outage, said already.
            session.failedTries += retry ? 1 : 0;
            return;
        }
        if (!lost) {
            say(event.severity >= dpp::ll_error ? LOG_ERR : LOG_WARNING, cause);
            return;
        }
        session.connected = false;
        session.failedTries = retry ? 1 : 0;
        if (closedByDiscord) {
            // Routine: Discord ends sessions now and then, and DPP resumes.
            say(LOG_NOTICE, "Discord closed the gateway session with " + code[1].str() + "; reconnecting");
        } else if (message.find("Remote site requested reconnection") != std::string::npos) {
            say(LOG_NOTICE, "Discord asked for a reconnect (op 7); reconnecting");
        } else {
            say(LOG_WARNING, "lost the connection to Discord's gateway (" + cause + "); reconnecting");
        }
        notifyStatus("reconnecting to Discord's gateway");
    });
    cluster.on_slashcommand([&commands](const dpp::slashcommand_t& event) {
        for (const SlashCommand& command : commands) {
            if (command.name == event.command.get_command_name()) {
                command.handle(event);
                return;
            }
        }
    });
    // A component's custom_id names the command that sent it: "NAME:...".
    const auto clicked = [&commands](const dpp::interaction_create_t& event, const std::string& customId) {
        for (const SlashCommand& command : commands) {
            if (command.click && customId.rfind(command.name + ":", 0) == 0) {
                command.click(event, customId);
                return;
            }
        }
    };
    cluster.on_button_click([clicked](const dpp::button_click_t& event) { clicked(event, event.custom_id); });
    cluster.on_select_click([clicked](const dpp::select_click_t& event) { clicked(event, event.custom_id); });
    const auto reconnected = [&session](const std::string& how) {
        int tries = 0;
        {
            const std::lock_guard<std::mutex> hold(session.lock);
            if (session.connected) {
                return;
            }
            session.connected = true;
            tries = session.failedTries;
        }
        say(LOG_NOTICE, how + (tries > 0 ? " after " + std::to_string(tries) + " failed tries" : ""));
        notifyStatus("connected to Discord");
    };
    cluster.on_resumed(
        [&reconnected](const dpp::resumed_t& /*event*/) { reconnected("resumed the gateway session"); });
    // Each shard's READY comes on its own thread. The commands are the
    // application's, registered by the first process alone.
    cluster.on_ready([&](const dpp::ready_t& event) {
        const uint32_t total = std::max(cluster.numshards, 1U);
        const uint32_t owned = shards.ownedOf(total);
        bool first = false;
        bool all = false;
        size_t readyCount = 0;
        std::string held;
        {
            const std::lock_guard<std::mutex> hold(session.lock);
            if (!session.readyShards.insert(event.shard_id).second) {
                first = false;
            } else {
                first = session.readyShards.size() == 1;
                readyCount = session.readyShards.size();
                all = readyCount >= owned;
                session.allReady = all;
                if (first) {
                    session.ready = true;
                    session.connected = true;
                    held.swap(session.lastWarning);
                }
                session.wake();
            }
        }
        if (readyCount == 0) {
            reconnected("started a new gateway session");
            return;
        }
        if (first) {
            if (shards.clusterId == 0) {
                registration.start();
            }
            TimerWork& work = TimerWork::instance();
            work.health = &health;
            work.registration = shards.clusterId == 0 ? &registration : nullptr;
            work.stopping = false;
            cluster.start_timer(&TimerWork::tick, 1);
            if (!held.empty()) {
                say(LOG_WARNING, held);
            }
        }
        const std::string of = total == 1
                                   ? ""
                                   : " (" + std::to_string(readyCount) + " of this process's " +
                                         std::to_string(owned) + " shards of " + std::to_string(total) + ")";
        if (first || all) {
            say(LOG_NOTICE, "connected to Discord as " + cluster.me.format_username() + of);
        }
        if (all) {
            notifyReady("connected to Discord" + of);
        } else {
            // The next shard identifies 5 s on: the start takes that long more.
            notifyStarting("connecting to Discord" + of, 2 * identifyWindow.count() + readyTimeout.count());
        }
    });

    if (std::optional<Outcome> ended = beforeIdentify(cluster, session, shards, lock, waitedFor)) {
        if (ended->kind == Outcome::Stopped) {
            notifyStopping();
        }
        // Nothing connected yet: DPP's shutdown would only wait.
        std::cout.flush();
        std::_Exit(ended->status);
    }
    // The keys of the identify lock go 5 s after the last READY, which
    // follows its shard's IDENTIFY; or 5 s after a start that ends sooner.
    bool lockHeld = lock != nullptr;
    const auto letLockGo = [&] {
        if (std::exchange(lockHeld, false)) {
            try {
                lock->release(static_cast<uint32_t>(std::chrono::milliseconds(identifyWindow).count()));
            } catch (const std::exception& error) {
                say(LOG_WARNING, "cannot let go of the identify lock at " + lock->where() + ": " +
                                     error.what() + "; it lapses by itself");
            }
        }
    };

    // cluster::start pauses some seconds after starting the shards, and
    // nothing interrupts it: it runs on a thread of its own, so that a
    // signal is answered at once.
    std::thread starter([&] {
        std::string failure;
        bool permanent = false;
        try {
            cluster.start(dpp::st_return);
        } catch (const dpp::invalid_token_exception& error) {
            failure = std::string(error.what()) + ": give the bot its current token";
            permanent = true;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::lock_guard<std::mutex> hold(session.lock);
        session.returned = true;
        if (!failure.empty()) {
            session.fail(withoutToken(failure, token), permanent);
        }
        session.wake();
    });

    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + readyTimeout;
    for (;;) {
        bool ready = false;
        bool allReady = false;
        {
            const std::lock_guard<std::mutex> hold(session.lock);
            ready = session.ready;
            allReady = session.allReady;
        }
        if (allReady) {
            letLockGo();
        }
        const int signal = ready ? ::sigwaitinfo(&waitedFor, nullptr) : signalBefore(waitedFor, deadline);
        if (signal == SIGTERM || signal == SIGINT) {
            outcome = {Outcome::Stopped, 0, {}};
            break;
        }
        const std::lock_guard<std::mutex> hold(session.lock);
        // A refused peer is news once: before READY it ends the start, as
        // no retry reaches another Discord; after it, a reconnect failed.
        const std::string refused = takeRefusedPeer();
        std::string why;
        // Before READY a refused certificate is the cause of whatever DPP
        // then fails with, which names only its own symptom.
        const bool refusedFirst = !refused.empty() && !session.ready && !session.permanent;
        if (!session.failure.empty() && !refusedFirst) {
            why = session.failure;
        } else if (!refused.empty()) {
            why = "refused the certificate of " + refused;
            if (session.ready) {
                say(LOG_WARNING, why);
                continue;
            }
        } else if (!session.ready && std::chrono::steady_clock::now() >= deadline) {
            why = "no READY from Discord's gateway within " + std::to_string(readyTimeout.count()) + " s";
        } else {
            continue;
        }
        if (!session.ready && refused.empty() && !session.lastWarning.empty()) {
            why += " (" + session.lastWarning + ")";
        }
        // Before READY, what is neither a refusal of Discord's nor a peer
        // refused is an outage, which another try may get past.
        if (!session.ready && !session.permanent && refused.empty()) {
            outcome = {Outcome::Retry, 1, why};
            break;
        }
        outcome = {Outcome::Failed, session.permanent ? EX_CONFIG : 1, why};
        say(LOG_ERR, (session.ready ? "stopping: " : "cannot start the bot: ") + why);
        notifyStatus(std::string(session.permanent ? "failed for good: " : "failed: ") + why);
        break;
    }
    const int status = outcome.status;
    if (outcome.kind != Outcome::Retry) {
        stopStatus = status;
    }
    letLockGo();

    bool connected = false;
    {
        const std::lock_guard<std::mutex> hold(session.lock);
        session.stopping = true;
        connected = session.connected;
    }
    if (outcome.kind != Outcome::Retry) {
        notifyStopping();
    }
    if (!connected && outcome.kind != Outcome::Retry) {
        // No session to close: DPP's shutdown would only wait on its
        // tries to reconnect.
        std::cout.flush();
        std::_Exit(status);
    }
    // Closes the gateway session, as Discord asks of a bot that leaves,
    // within a bound: in an outage or half-way through a reconnect, DPP's
    // shutdown would wait for a network that does not answer.
    std::mutex stopLock;
    std::condition_variable stopped;
    bool shutDown = false;
    TimerWork::instance().stop();
    // A session that Discord ended (a close code no reconnect mends) is
    // being torn down by DPP's own thread: only a stop closes sessions.
    if (outcome.kind == Outcome::Stopped) {
        closeSessions(cluster);
    }
    std::thread stopper([&] {
        try {
            cluster.shutdown();
        } catch (const std::exception&) {
            // a connection that failed as it closed: nothing left to close
        }
        const std::lock_guard<std::mutex> hold(stopLock);
        shutDown = true;
        stopped.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock<std::mutex> hold(stopLock);
        stopped.wait_for(hold, shutdownBound, [&] { return shutDown; });
        returned = shutDown;
    }
    {
        const std::lock_guard<std::mutex> hold(session.lock);
        returned = returned && session.returned;
    }
    if (!returned) {
        // cluster::start or the shutdown still uses the cluster: nothing
        // is torn down under them, and no other try can start.
        if (outcome.kind == Outcome::Retry) {
            say(LOG_ERR, "cannot start the bot: " + outcome.why);
        }
        std::cout.flush();
        std::_Exit(status);
    }
    stopper.join();
    starter.join();
    return outcome;
}

} // namespace

int runBot(const std::string& token, const std::vector<SlashCommand>& commands, uint32_t intents)
{
    // The tests, the checks and the unit take a program that starts the bot
    // from its declaration: one that is not declared so is tested, checked
    // and deployed as a program that runs its self-test and exits.
#if !(defined(BOT_STARTS_BOT) && BOT_STARTS_BOT)
    say(LOG_ERR, "cannot start the bot: main starts it, but CMakeLists.txt does not say so: "
                 "add STARTS_BOT to bot_add_program(...)");
    return 1;
#endif
    // The self-test's message has no line end of its own: in the journal it
    // would run into the first line of the bot's.
    endJournalLineOfOutput();
    if (token.empty()) {
        say(LOG_ERR,
            "no bot token: set DISCORD_TOKEN_FILE to a file that holds it (or DISCORD_TOKEN to the token)");
        notifyStatus("failed: no bot token");
        return EX_CONFIG;
    }
    if (!tokenLooksSound(token)) {
        say(LOG_ERR, "the bot token holds whitespace or a control character: give the token alone");
        notifyStatus("failed: the bot token is malformed");
        return EX_CONFIG;
    }
    ShardSettings shards;
    if (const std::string wrong = readShardSettings(::getenv, shards, BOT_PROGRAM_NAME); !wrong.empty()) {
        say(LOG_ERR, "cannot start the bot: " + wrong);
        notifyStatus("failed for good: " + wrong);
        return EX_CONFIG;
    }
    std::unique_ptr<IdentifyLock> lock;
    if (!shards.lockHost.empty()) {
        lock = std::make_unique<IdentifyLock>(shards.lockHost, shards.lockPort, shards.lockPrefix);
    }
    // Before any connection: a token must go only to a peer whose
    // certificate was checked.
    if (const std::string problem = tlsVerificationProblem(); !problem.empty()) {
        say(LOG_ERR, "cannot start the bot: " + problem);
        return 1;
    }

    // The stop signals are taken by main alone, with sigwait: blocked
    // before the cluster starts its threads, which inherit the mask; so is
    // SIGUSR1, by which those threads wake main. A write to a connection
    // that Discord has dropped must fail, not kill.
    sigset_t waitedFor;
    sigemptyset(&waitedFor);
    sigaddset(&waitedFor, SIGTERM);
    sigaddset(&waitedFor, SIGINT);
    sigaddset(&waitedFor, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &waitedFor, nullptr);
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); // cannot fail for SIGPIPE
    std::set_terminate(&endOnUncaught);
    // Its thread, too, leaves the signals to main.
    if (const std::string wrong = startHealthEndpoint(); !wrong.empty()) {
        say(LOG_ERR, "cannot start the bot: " + wrong);
        notifyStatus("failed for good: " + wrong);
        return EX_CONFIG;
    }

    // Discord out of reach, or no READY in time: tried again, less and
    // less often, with one line for each new reason.
    auto pause = std::chrono::seconds(1);
    std::string said;
    for (;;) {
        const Outcome outcome =
            runCluster(token, commands, intents, shards, lock.get(), said.empty(), waitedFor);
        if (outcome.kind != Outcome::Retry) {
            return outcome.status;
        }
        if (outcome.why != said) {
            say(LOG_WARNING, "cannot connect to Discord: " + outcome.why + "; trying again, at first in " +
                                 std::to_string(pause.count()) + " s, then less often");
            said = outcome.why;
        }
        notifyStatus("waiting for Discord: " + outcome.why);
        if (stopSignalled(waitedFor, pause)) {
            notifyStopping();
            return 0;
        }
        pause = std::min(pause * 2, maxPause);
    }
}
