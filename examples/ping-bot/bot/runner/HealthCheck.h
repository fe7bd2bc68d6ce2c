#pragma once

#include "CommandRegistration.h"
#include "Fleet.h"
#include "Session.h"

#include <dpp/dpp.h>

#include <atomic>

namespace runner {

// The shards' health, from the first cluster's timer on its shard's thread,
// once a second: a heartbeat that Discord left unacknowledged until the
// next one was due means the connection is dead, though its socket may
// stay open, and the shard is dropped so that DPP reconnects and resumes.
// Else the watchdog hears that the bot is well.
class HealthCheck
{
public:
    HealthCheck(Fleet& watched, Session& reported) : fleet(watched), session(reported) {}

    void tick();

private:
    Fleet& fleet;
    Session& session;
};

// What the cluster's one-second timer does, kept out of its closure: DPP's
// shutdown frees a timer even while its callback runs on a shard's thread,
// so the callback reads nothing of the closure, and a stop first waits
// for a callback under way to end. One cluster at a time uses it.
struct TimerWork {
    std::atomic<bool> stopping{false};
    std::atomic<int> running{0};
    HealthCheck* health = nullptr;
    CommandRegistration* registration = nullptr;

    static void tick(dpp::timer handle);
    // Before the cluster's shutdown: no callback runs once this returns.
    void stop();
    static TimerWork& instance();
};

} // namespace runner
