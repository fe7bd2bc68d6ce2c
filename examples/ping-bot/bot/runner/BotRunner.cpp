#include "BotRunner.h"

#include "BeforeIdentify.h"
#include "ClusterEvents.h"
#include "Fleet.h"
#include "GatewayResponder.h"
#include "CommandRegistration.h"
#include "HealthCheck.h"
#include "HealthEndpoint.h"
#include "IdentifyLock.h"
#include "InteractionsOnly.h"
#include "Routing.h"
#include "ServiceManager.h"
#include "Session.h"
#include "ShardSettings.h"
#include "Signals.h"
#include "Stop.h"
#include "Timing.h"
#include "../../include/TlsVerification.h"
#include "../http/EndpointSettings.h"

#include <dpp/dpp.h>

#include <sysexits.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace runner {

namespace {

// The identify lock's keys go 5 s after the last READY, which follows its
// shard's IDENTIFY; or 5 s after a start that ends sooner.
class HeldLock
{
public:
    explicit HeldLock(IdentifyLock* taken) : lock(taken) {}

    void letGo()
    {
        if (IdentifyLock* held = std::exchange(lock, nullptr)) {
            try {
                held->release(static_cast<uint32_t>(std::chrono::milliseconds(identifyWindow).count()));
            } catch (const std::exception& error) {
                say(LOG_WARNING, "cannot let go of the identify lock at " + held->where() + ": " +
                                     error.what() + "; it lapses by itself");
            }
        }
    }

private:
    IdentifyLock* lock;
};

// cluster::start pauses some seconds after starting the shards, and
// nothing interrupts it: the fleet starts its clusters on threads of
// their own, so that a signal is answered at once.
void startFleet(Fleet& fleet, Session& session)
{
    const auto failed = [&session](const std::exception_ptr& thrown) {
        std::string failure;
        bool permanent = false;
        try {
            std::rethrow_exception(thrown);
        } catch (const dpp::invalid_token_exception& error) {
            failure = std::string(error.what()) + ": give the bot its current token";
            permanent = true;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "the cluster's start failed";
        }
        const std::lock_guard<std::mutex> hold(session.lock);
        session.fail(failure, permanent);
    };
    const auto returned = [&session] {
        const std::lock_guard<std::mutex> hold(session.lock);
        session.returned = true;
        session.wake();
    };
    fleet.start(failed, returned);
}

// What a report of the cluster's, under its lock, ends the life in, if
// anything. A refused peer is news once: before READY it ends the start,
// as no retry reaches another Discord, and is the cause of whatever DPP
// then fails with; after it, a reconnect failed.
std::optional<Outcome> judge(Session& session, std::chrono::steady_clock::time_point deadline)
{
    const std::string refused = takeRefusedPeer();
    const bool refusedFirst = !refused.empty() && !session.ready && !session.permanent;
    std::string why;
    if (!session.failure.empty() && !refusedFirst) {
        why = session.failure;
    } else if (!refused.empty()) {
        why = "refused the certificate of " + refused;
        if (session.ready) {
            say(LOG_WARNING, why);
            return std::nullopt;
        }
    } else if (!session.ready && std::chrono::steady_clock::now() >= deadline) {
        why = "no READY from Discord's gateway within " + std::to_string(readyTimeout.count()) + " s";
    } else {
        return std::nullopt;
    }
    if (!session.ready && refused.empty() && !session.lastWarning.empty()) {
        why += " (" + session.lastWarning + ")";
    }
    // Before READY, what is neither a refusal of Discord's nor a peer
    // refused is an outage, which another try may get past.
    if (!session.ready && !session.permanent && refused.empty()) {
        return Outcome{Outcome::Retry, 1, why};
    }
    say(LOG_ERR, (session.ready ? "stopping: " : "cannot start the bot: ") + why);
    notifyStatus(std::string(session.permanent ? "failed for good: " : "failed: ") + why);
    return Outcome{Outcome::Failed, session.permanent ? EX_CONFIG : 1, why};
}

// Main's wait: for a stop signal, or the cluster's report that ends it.
Outcome awaitOutcome(Session& session, const sigset_t& waitedFor, HeldLock& lock)
{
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
            lock.letGo();
        }
        const int signal = ready ? ::sigwaitinfo(&waitedFor, nullptr) : signalBefore(waitedFor, deadline);
        if (isStop(signal)) {
            return Outcome{Outcome::Stopped, 0, {}};
        }
        const std::lock_guard<std::mutex> hold(session.lock);
        if (std::optional<Outcome> ended = judge(session, deadline)) {
            return *ended;
        }
    }
}

Outcome runCluster(const std::string& token, const std::vector<Module>& modules, uint32_t intents,
                   const ShardSettings& shards, IdentifyLock* lock, bool firstTry, const sigset_t& waitedFor)
{
    Session session;
    Fleet fleet(token, intents, shards);
    dpp::cluster& cluster = fleet.first();
    // A try after one that failed keeps saying why it waits.
    if (firstTry) {
        notifyStatus("connecting to Discord");
    }
    startRetries();
    CommandRegistration registration(cluster, session, modules);
    HealthCheck health(fleet, session);
    const std::shared_ptr<Responder> responder = gatewayResponder(cluster);
    fleet.forEachCluster([&](dpp::cluster& each) {
        watchLog(each, session, token, intents);
        routeInteractions(each, modules, responder);
        watchSessions(each, fleet, session, shards, registration, health);
    });

    ShardPlan plan;
    if (std::optional<Outcome> ended = beforeIdentify(cluster, session, shards, lock, waitedFor, plan)) {
        if (ended->kind == Outcome::Stopped) {
            notifyStopping();
        }
        // Nothing connected yet: DPP's shutdown would only wait.
        std::cout.flush();
        std::_Exit(ended->status);
    }
    fleet.place(plan.total, plan.maxConcurrency);
    HeldLock held(lock);
    startFleet(fleet, session);
    Outcome outcome = awaitOutcome(session, waitedFor, held);
    if (outcome.kind != Outcome::Retry) {
        stopStatus = outcome.status;
    }
    held.letGo();
    stopFleet(fleet, session, outcome);
    return outcome;
}

enum class Registering { AtStart, Never, Only };

// What the environment asks of this run.
struct RunSettings {
    ShardSettings shards;
    std::optional<http::EndpointSettings> endpoint; // interactions posted over HTTP
    Registering registering = Registering::AtStart;
    bool gatewayOff = false; // DISCORD_GATEWAY=off: another deployment takes the events
};

// DISCORD_REGISTER_COMMANDS: yes (at the start, by default), no (a deploy's
// job does it, once), or only (that job: register, then exit).
std::string readRegistering(Registering& registering)
{
    const char* value = std::getenv("DISCORD_REGISTER_COMMANDS");
    const std::string said = value != nullptr ? value : "";
    if (said.empty() || said == "yes") {
        registering = Registering::AtStart;
    } else if (said == "no") {
        registering = Registering::Never;
    } else if (said == "only") {
        registering = Registering::Only;
    } else {
        return "DISCORD_REGISTER_COMMANDS is '" + said + "': give yes, no or only";
    }
    return {};
}

// What is wrong with the start's settings, said and told, or 0.
int refusedSettings(const std::string& token, RunSettings& settings)
{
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
    std::string wrong = readShardSettings(::getenv, settings.shards, BOT_PROGRAM_NAME);
    if (wrong.empty()) {
        wrong = http::readEndpointSettings(::getenv, settings.endpoint);
    }
    if (wrong.empty()) {
        wrong = readRegistering(settings.registering);
    }
    const char* gateway = std::getenv("DISCORD_GATEWAY");
    const std::string gatewaySaid = gateway != nullptr ? gateway : "";
    settings.gatewayOff = gatewaySaid == "off";
    if (wrong.empty() && !gatewaySaid.empty() && gatewaySaid != "off" && gatewaySaid != "on") {
        wrong = "DISCORD_GATEWAY is '" + gatewaySaid + "': give on or off";
    }
    if (!wrong.empty()) {
        say(LOG_ERR, "cannot start the bot: " + wrong);
        notifyStatus("failed for good: " + wrong);
        return EX_CONFIG;
    }
    settings.shards.registersCommands = settings.registering == Registering::AtStart;
    return 0;
}

} // namespace

} // namespace runner

int runBot(const std::string& token, const std::vector<Module>& modules, uint32_t intents)
{
    using namespace runner;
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
    keepOutOfReports(token);
    RunSettings settings;
    if (const int refused = refusedSettings(token, settings); refused != 0) {
        return refused;
    }
    const ShardSettings& shards = settings.shards;
    const std::optional<http::EndpointSettings>& endpoint = settings.endpoint;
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
    // Blocked before the cluster starts its threads, which inherit the mask.
    const sigset_t waitedFor = blockSignals();
    std::set_terminate(&endOnUncaught);
    // Its thread, too, leaves the signals to main.
    if (const std::string wrong = startHealthEndpoint(); !wrong.empty()) {
        say(LOG_ERR, "cannot start the bot: " + wrong);
        notifyStatus("failed for good: " + wrong);
        return EX_CONFIG;
    }

    if (settings.registering == Registering::Only) {
        return registerCommandsOnly(token, modules, waitedFor);
    }
    // Interactions posted over HTTP: a gateway only for the modules' events,
    // and none where another deployment of the bot takes those (replicas
    // that only answer).
    if (endpoint && (settings.gatewayOff || !needsGateway(modules))) {
        return serveInteractions(token, modules, *endpoint, shards.registersCommands, waitedFor);
    }
    std::optional<EndpointBeside> beside;
    if (endpoint) {
        beside.emplace(token, modules, *endpoint);
        if (const std::string wrong = beside->start(); !wrong.empty()) {
            say(LOG_ERR, "cannot start the bot: " + wrong);
            notifyStatus("failed: " + wrong);
            return 1;
        }
    }

    intents |= intentsFor(modules);

    // Discord out of reach, or no READY in time: tried again, less and
    // less often, with one line for each new reason.
    auto pause = firstPause;
    std::string said;
    for (;;) {
        const Outcome outcome =
            runCluster(token, modules, intents, shards, lock.get(), said.empty(), waitedFor);
        if (outcome.kind != Outcome::Retry) {
            return outcome.status;
        }
        if (outcome.why != said) {
            say(LOG_WARNING, "cannot connect to Discord: " + outcome.why + "; trying again, at first in " +
                                 std::to_string(pause.count()) + " s, then less often");
            said = outcome.why;
        }
        notifyStatus("waiting for Discord: " + outcome.why);
        if (stopSignalled(waitedFor, std::chrono::steady_clock::now() + pause)) {
            notifyStopping();
            return 0;
        }
        pause = nextPause(pause);
    }
}
