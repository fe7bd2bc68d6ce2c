/*
 * Turns DPP's log lines and its READY and RESUMED events into the state of one shared Session, and
 * into the few lines and service-manager notices said about it. A shard's first READY moves the
 * start forward; later, a log line that tells of a loss clears session.connected until a READY or
 * a resume sets it again. The handlers run on DPP's threads, so session.lock guards that state.
 * sayConnectedLog expects the lock held, while reconnected takes it itself and must be called
 * without it. What is passed by reference has to outlive the cluster's events.
 */
#include "ClusterEvents.h"

#include "../../include/TlsVerification.h"
#include "Routing.h"
#include "ServiceManager.h"
#include "Timing.h"

#include <algorithm>
#include <regex>

namespace runner {

namespace {

// A line of DPP's once the bot is connected: a lost connection, said once.
void sayConnectedLog(Session& session, const dpp::log_t& event, const std::string& message,
                     const std::string& cause, bool closedByDiscord, const std::string& code)
{
    // Matched on DPP's wording. A failed try can itself be the first sign of a loss, so it counts
    // as try 1 there, where a closed session starts the count at 0.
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
        say(LOG_NOTICE, "Discord closed the gateway session with " + code + "; reconnecting");
    } else if (message.find("Remote site requested reconnection") != std::string::npos) {
        say(LOG_NOTICE, "Discord asked for a reconnect (op 7); reconnecting");
    } else {
        say(LOG_WARNING, "lost the connection to Discord's gateway (" + cause + "); reconnecting");
    }
    notifyStatus("reconnecting to Discord's gateway");
}

void reconnected(Session& session, const std::string& how)
{
    int tries = 0;
    {
        const std::lock_guard<std::mutex> hold(session.lock);
        // Already connected means that no loss was said, so nothing is said of the return either.
        if (session.connected) {
            return;
        }
        session.connected = true;
        tries = session.failedTries;
    }
    say(LOG_NOTICE, how + (tries > 0 ? " after " + std::to_string(tries) + " failed tries" : ""));
    notifyStatus("connected to Discord");
}

// The first cluster's first READY, which says whose the commands are:
// the registration and the timer start.
void startWork(const ShardSettings& shards, CommandRegistration& registration, HealthCheck& health,
               dpp::cluster& cluster)
{
    if (shards.clusterId == 0 && shards.registersCommands) {
        registration.start();
    }
    // The timer calls a plain function that captures nothing, so what it works on is put in the
    // shared instance before the timer starts.
    TimerWork& work = TimerWork::instance();
    work.health = &health;
    work.registration = shards.clusterId == 0 ? &registration : nullptr;
    work.stopping = false;
    cluster.start_timer(&TimerWork::tick, 1);
}

} // namespace

void watchLog(dpp::cluster& cluster, Session& session, const std::string& token, uint32_t intents)
{
    cluster.on_log([&session, &token, intents](const dpp::log_t& event) {
        if (event.severity < dpp::ll_warning) {
            return;
        }
        const std::string message = withoutToken(event.message, token);
        static const std::regex closed("Error from underlying websocket: ([0-9]+)");
        std::smatch code;
        const std::lock_guard<std::mutex> hold(session.lock);
        const bool closedByDiscord = std::regex_search(message, code, closed);
        if (closedByDiscord) {
            const auto closeCode = static_cast<unsigned>(std::stoul(code[1]));
            std::string reason = permanentCloseReason(closeCode);
            // privilegedIntents gives an empty text when none were asked for, and the reason then
            // stands alone.
            if (closeCode == 4014 && !privilegedIntents(intents).empty()) {
                reason += ": this bot asks for " + privilegedIntents(intents);
            }
            // An empty reason marks a close that a reconnect can mend, 1001 for instance: it goes
            // on below as an ordinary loss.
            if (!reason.empty()) {
                session.fail("Discord closed the gateway with " + code[1].str() + ": " + reason, true);
                return;
            }
        }
        // Warnings during a stop are dropped only after the close code was looked at, so a
        // permanent refusal still counts.
        if (session.stopping && event.severity < dpp::ll_error) {
            return;
        }
        // DPP says "SSL_connect error" for a connection that failed under it.
        const std::string unreached = takeUnreachedPeer();
        const std::string cause = unreached.empty() ? "dpp: " + message : "cannot reach " + unreached;
        // Before the first READY only the latest cause is kept, and whoever waits on the session
        // is woken to look at it.
        if (!session.ready) {
            session.lastWarning = cause;
            session.wake();
            return;
        }
        sayConnectedLog(session, event, message, cause, closedByDiscord,
                        closedByDiscord ? code[1].str() : "");
    });
}

void watchSessions(dpp::cluster& cluster, Fleet& fleet, Session& session, const ShardSettings& shards,
                   CommandRegistration& registration, HealthCheck& health)
{
    cluster.on_resumed(
        [&session](const dpp::resumed_t& /*event*/) { reconnected(session, "resumed the gateway session"); });
    cluster.on_ready([&](const dpp::ready_t& event) {
        // Called before session.lock is taken, since the fleet has a lock of its own and the two
        // are not nested here.
        fleet.shardReady(event.shard_id);
        const uint32_t total = std::max(cluster.numshards, 1U);
        const uint32_t owned = shards.ownedOf(total);
        bool first = false;
        bool starts = false;
        bool all = false;
        size_t readyCount = 0;
        std::string held;
        {
            const std::lock_guard<std::mutex> hold(session.lock);
            // The insert succeeds once for each shard. A later READY of the same shard leaves
            // readyCount at 0, which below means a new session and not a step of the start.
            if (session.readyShards.insert(event.shard_id).second) {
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
            // With several clusters, another one's READY may come before the first cluster's, so
            // this is apart from "first". The working flag keeps a later READY from starting a
            // second timer.
            if (&cluster == &fleet.first() && !session.working) {
                session.working = true;
                starts = true;
            }
        }
        // Outside the lock: DPP may answer the registration's request within the call, and a
        // refusal then takes session.lock to fail the session.
        if (starts) {
            startWork(shards, registration, health, cluster);
        }
        if (readyCount == 0) {
            reconnected(session, "started a new gateway session");
            return;
        }
        if (!held.empty()) {
            say(LOG_WARNING, held);
        }
        // With 4 shards in total, 2 of them this process's, the first READY gives " (1 of this
        // process's 2 shards of 4)"; a bot of one shard gets no suffix.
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
}

} // namespace runner
