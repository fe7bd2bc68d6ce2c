#include "Stop.h"

#include "HealthCheck.h"
#include "ServiceManager.h"
#include "Timing.h"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace runner {

namespace {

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

// Whether DPP's shutdown ended within the bound. Its thread's state is
// shared: a shutdown that outlives the bound outlives this call too.
bool shutDownWithin(dpp::cluster& cluster, std::chrono::seconds bound)
{
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    std::thread stopper([&cluster, state] {
        try {
            cluster.shutdown();
        } catch (const std::exception&) {
            // a connection that failed as it closed: nothing left to close
        }
        const std::lock_guard<std::mutex> hold(state->lock);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(state->lock);
    if (!state->changed.wait_for(hold, bound, [&] { return state->done; })) {
        stopper.detach();
        return false;
    }
    hold.unlock();
    stopper.join();
    return true;
}

[[noreturn]] void exitNow(int status)
{
    std::cout.flush();
    std::_Exit(status);
}

} // namespace

void stopCluster(dpp::cluster& cluster, Session& session, const Outcome& outcome)
{
    const bool ends = outcome.kind != Outcome::Retry;
    bool connected = false;
    {
        const std::lock_guard<std::mutex> hold(session.lock);
        session.stopping = true;
        connected = session.connected;
    }
    if (ends) {
        notifyStopping();
    }
    if (!connected && ends) {
        exitNow(outcome.status);
    }
    TimerWork::instance().stop();
    // A session that Discord ended (a close code no reconnect mends) is
    // being torn down by DPP's own thread: only a stop closes sessions.
    if (outcome.kind == Outcome::Stopped) {
        closeSessions(cluster);
    }
    bool returned = shutDownWithin(cluster, shutdownBound);
    {
        const std::lock_guard<std::mutex> hold(session.lock);
        returned = returned && session.returned;
    }
    if (!returned) {
        // cluster::start or the shutdown still uses the cluster: nothing
        // is torn down under them, and no other try can start.
        if (!ends) {
            say(LOG_ERR, "cannot start the bot: " + outcome.why);
        }
        exitNow(outcome.status);
    }
}

} // namespace runner
