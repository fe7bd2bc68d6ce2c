#include "HealthCheck.h"

#include "ServiceManager.h"

#include <ctime>
#include <string>
#include <thread>

namespace runner {

void HealthCheck::tick()
{
    const time_t now = std::time(nullptr);
    // Until the session is resumed or started anew, the gateway is dead,
    // whatever DPP's half-made connection says of itself.
    bool healthy = true;
    {
        const std::lock_guard<std::mutex> hold(session.lock);
        healthy = session.connected;
    }
    fleet.forEachShard([&](uint32_t id, dpp::discord_client& shard) {
        const auto interval = static_cast<time_t>((shard.heartbeat_interval + 999) / 1000);
        if (interval == 0 || !shard.is_connected()) {
            healthy = false;
            return;
        }
        // DPP keeps the times in whole seconds: a second more, so that an
        // ACK late in its second is not taken for one missed.
        const time_t silent = now - shard.last_heartbeat_ack;
        if (shard.last_heartbeat > shard.last_heartbeat_ack && silent >= 2 * interval + 1) {
            {
                const std::lock_guard<std::mutex> hold(session.lock);
                session.connected = false;
                session.failedTries = 0;
            }
            say(LOG_WARNING, "no heartbeat ACK from Discord's gateway for " + std::to_string(silent) +
                                 " s (shard " + std::to_string(id) + "): the connection is dead; resuming");
            notifyStatus("reconnecting: no heartbeat ACK");
            shard.close();
            healthy = false;
        }
    });
    if (healthy) {
        notifyWatchdog();
    }
}

void TimerWork::tick(dpp::timer /*handle*/)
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

void TimerWork::stop()
{
    stopping = true;
    while (running != 0) {
        std::this_thread::yield();
    }
}

TimerWork& TimerWork::instance()
{
    static TimerWork work;
    return work;
}

} // namespace runner
