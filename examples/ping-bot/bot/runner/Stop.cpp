#include "Stop.h"

#include "GatewayResponder.h"
#include "HealthCheck.h"
#include "ServiceManager.h"
#include "Timing.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runner {

namespace {

// A shard marked as ending does not reconnect once its session closes,
// but one marked with no close frame queued drops its connection at its
// loop's next wake, unclosed. DPP marks its shards so only one by one,
// inside its shutdown.
struct EndingShard : dpp::discord_client {
    static void mark(dpp::discord_client& shard) { shard.*(&EndingShard::terminating) = true; }
    static int socketOf(dpp::discord_client& shard) { return shard.*(&EndingShard::sfd); }
};

// Whether Discord has closed the connection under the socket (or it is
// gone): it answers a close frame with its own, then ends the connection.
bool peerClosed(int socket)
{
    if (socket < 0) {
        return true;
    }
    pollfd watched{socket, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) != 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// DPP's shutdown closes its shards one after another, a second or so
// each: past a few shards the stop's bound would end the rest unclosed.
// Each connected session is sent its close frame first, all together,
// and Discord's closes are waited for until the bound. Returns how many
// sessions are still open then.
size_t closeSessions(Fleet& fleet, std::chrono::steady_clock::time_point bound)
{
    std::vector<int> sockets;
    // Each shard's frame is queued before its mark, and at once: marked
    // first, a shard whose loop woke in between (as all do together, once
    // a second) would drop the connection, and the frame then sent on it
    // could crash. A mark after the frame is sent would come too late:
    // Discord's answering close would be taken for a drop and resumed.
    fleet.forEachShard([&sockets](uint32_t /*id*/, dpp::discord_client& shard) {
        if (shard.is_connected()) {
            shard.send_close_packet();
            sockets.push_back(EndingShard::socketOf(shard));
        }
        EndingShard::mark(shard);
    });
    // A shard's loop sends the frame when it next wakes, within a second.
    for (;;) {
        const auto open = static_cast<size_t>(
            std::count_if(sockets.begin(), sockets.end(), [](int socket) { return !peerClosed(socket); }));
        if (open == 0 || std::chrono::steady_clock::now() >= bound) {
            return open;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

[[noreturn]] void exitNow(int status)
{
    std::cout.flush();
    std::_Exit(status);
}

} // namespace

void stopFleet(Fleet& fleet, Session& session, const Outcome& outcome)
{
    fleet.stopStarting();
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
    stopRetries();
    // A session that Discord ended (a close code no reconnect mends) is
    // being torn down by DPP's own thread: only a stop closes sessions.
    const auto stopBy = std::chrono::steady_clock::now() + shutdownBound;
    if (outcome.kind == Outcome::Stopped) {
        if (const size_t open = closeSessions(fleet, stopBy - std::chrono::seconds(1)); open > 0) {
            say(LOG_WARNING,
                std::to_string(open) + " gateway session(s) not closed by Discord in time; ending them");
        }
    }
    bool returned = fleet.shutDownWithin(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(stopBy - std::chrono::steady_clock::now(),
                 std::chrono::steady_clock::duration(std::chrono::seconds(1)))));
    // A start that failed reports it from its own thread, and the fleet
    // says that every start has returned a moment later: a try that may
    // be followed by another waits for that.
    const auto settleBy = ends ? std::chrono::steady_clock::now()
                               : std::max(stopBy, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(session.lock);
            if (session.returned || std::chrono::steady_clock::now() >= settleBy) {
                returned = returned && session.returned;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!returned) {
        // A start or a shutdown still uses a cluster: nothing
        // is torn down under them, and no other try can start.
        if (!ends) {
            say(LOG_ERR, "cannot start the bot: " + outcome.why);
        }
        exitNow(outcome.status);
    }
}

} // namespace runner
