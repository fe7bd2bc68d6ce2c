#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

// The runner's bounds and pauses, each where a test can hold it.
namespace runner {

// Discord answers IDENTIFY within seconds. A cluster whose first gateway
// connection failed goes on without one and never retries, so a start
// with no READY by then is given up, and a new cluster tries again.
constexpr auto readyTimeout = std::chrono::seconds(15);
// A stop closes the gateway sessions within this, or the process ends
// without them: DPP's shutdown waits on a network that may not answer.
constexpr auto shutdownBound = std::chrono::seconds(3);
// How often the registration of the commands is tried, where Discord
// asks for a retry (429) or fails on its side (5xx).
constexpr int registrationTries = 5;
// The first and the longest pause between two tries to reach Discord at
// the start; each pause doubles the one before.
constexpr auto firstPause = std::chrono::seconds(1);
constexpr auto maxPause = std::chrono::seconds(60);
// Discord's bound: one IDENTIFY per bucket in this time. DPP identifies
// its shards one at a time, this far apart.
constexpr auto identifyWindow = std::chrono::seconds(5);
// The health check reports once a second while the gateway is healthy: a
// probe is told the bot is well for this long after the last report.
constexpr auto healthyFor = std::chrono::seconds(10);
// The longest pause between two tries to reach the identify lock's Redis.
constexpr auto maxLockPause = std::chrono::seconds(10);

constexpr std::chrono::seconds nextPause(std::chrono::seconds pause, std::chrono::seconds longest = maxPause)
{
    return std::min(pause * 2, longest);
}

// Where Discord gives no retry_after: 2 s after the first try, then 4, 8...
constexpr std::chrono::milliseconds registrationBackoff(int tries)
{
    return std::chrono::milliseconds(1000LL << std::clamp(tries, 0, 10));
}

// Discord's retry_after is in seconds, with a fraction.
constexpr std::chrono::milliseconds fromRetryAfter(double seconds)
{
    return std::chrono::milliseconds(static_cast<long long>(std::clamp(seconds, 0.0, 3600.0) * 1000));
}

// A budget that resets after resetAfterMs is waited for a second more, so
// that the first IDENTIFY comes after Discord's reset, not on it.
constexpr std::chrono::milliseconds budgetWait(uint32_t resetAfterMs)
{
    return std::chrono::milliseconds(resetAfterMs) + std::chrono::seconds(1);
}

// The identify lock's keys live long enough for DPP to identify every
// shard of the process, one per window, and to give up on a READY that
// does not come; a process that dies holding them blocks no other longer.
constexpr std::chrono::milliseconds lockLifetime(uint32_t ownedShards)
{
    return identifyWindow * (ownedShards + 2) + readyTimeout;
}

} // namespace runner
