#include "BeforeIdentify.h"

#include "ServiceManager.h"
#include "SessionBudget.h"
#include "Signals.h"
#include "Timing.h"
#include "../../include/TlsVerification.h"

#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>

namespace runner {

namespace {

// What GET /gateway/bot said, written by DPP's thread that took the answer,
// which may come after the process stopped waiting for it.
struct GatewayAnswer {
    std::mutex lock;
    bool answered = false;
    bool ok = false;
    dpp::gateway gateway;
};

// GET /gateway/bot, waited for up to the start's bound, or a stop.
std::optional<Outcome> askGateway(dpp::cluster& cluster, Session& session, const sigset_t& waitedFor,
                                  const std::shared_ptr<GatewayAnswer>& answer)
{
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
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(answer->lock);
            if (answer->answered || std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
        }
        if (isStop(signalBefore(waitedFor, deadline))) {
            return Outcome{Outcome::Stopped, 0, {}};
        }
    }
}

// A refused certificate ends the start: DPP's own try would be refused
// too, and would say only that it found no shard count.
std::optional<Outcome> refusedPeer()
{
    const std::string refused = takeRefusedPeer();
    if (refused.empty()) {
        return std::nullopt;
    }
    const std::string why = "refused the certificate of " + refused;
    say(LOG_ERR, "cannot start the bot: " + why);
    notifyStatus("failed: " + why);
    return Outcome{Outcome::Failed, 1, why};
}

// Too few session starts left: waits for the reset where a full budget
// covers the process's shards, else ends the start for good.
std::optional<Outcome> awaitBudget(const dpp::gateway& gateway, uint32_t owned, const sigset_t& waitedFor)
{
    if (SessionBudget::verdict(owned, gateway.session_start_remaining, gateway.session_start_total) ==
        SessionBudget::Never) {
        const std::string why = "Discord allows the bot " + std::to_string(gateway.session_start_total) +
                                " session starts a day, fewer than this process's " + std::to_string(owned) +
                                " shards: give it fewer (DISCORD_SHARDS, DISCORD_CLUSTERS)";
        say(LOG_ERR, "cannot start the bot: " + why);
        notifyStatus("failed for good: " + why);
        return Outcome{Outcome::Failed, EX_CONFIG, why};
    }
    const auto wait = budgetWait(gateway.session_start_reset_after);
    const std::string why = "Discord allows " + std::to_string(gateway.session_start_remaining) +
                            " more session starts until its budget resets, and this process has " +
                            std::to_string(owned) + " shards to start";
    say(LOG_WARNING, why + ": waiting " + std::to_string((wait.count() + 999) / 1000) + " s for the reset");
    // A wait that ends, at the reset: not a start that failed.
    notifyStarting("waiting for Discord's session budget: " + why,
                   static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                       60);
    if (stopSignalled(waitedFor, std::chrono::steady_clock::now() + wait)) {
        return Outcome{Outcome::Stopped, 0, {}};
    }
    return std::nullopt;
}

// The keys of this process's buckets, taken all at once; waited for while
// another process holds one, tried again while Redis is out of reach.
std::optional<Outcome> takeLock(IdentifyLock& lock, const std::set<uint32_t>& buckets,
                                uint32_t maxConcurrency, std::chrono::milliseconds lifetime,
                                const sigset_t& waitedFor)
{
    std::string said;
    auto pause = firstPause;
    for (;;) {
        std::string why;
        try {
            if (lock.take({buckets.begin(), buckets.end()}, maxConcurrency,
                          static_cast<uint32_t>(lifetime.count()))) {
                return std::nullopt;
            }
            why = "another of the bot's processes is identifying";
            pause = firstPause;
            // A wait that ends: the other's start, bounded by the key's lifetime.
            notifyStarting(
                "waiting for " + why,
                static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(lifetime).count()) +
                    60);
        } catch (const std::exception& error) {
            why = "the identify lock at " + lock.where() + ": " + error.what();
            if (why != said) {
                say(LOG_WARNING, "cannot reach " + why + "; trying again");
            }
            pause = nextPause(pause, maxLockPause);
        }
        if (why != said) {
            notifyStatus("waiting for " + why);
            said = why;
        }
        if (stopSignalled(waitedFor, std::chrono::steady_clock::now() + pause)) {
            return Outcome{Outcome::Stopped, 0, {}};
        }
    }
}

} // namespace

std::optional<Outcome> beforeIdentify(dpp::cluster& cluster, Session& session, const ShardSettings& shards,
                                      IdentifyLock* lock, const sigset_t& waitedFor, ShardPlan& plan)
{
    uint32_t maxConcurrency = 1;
    uint32_t total = std::max(shards.shards, 1U);
    for (;;) {
        auto answer = std::make_shared<GatewayAnswer>();
        if (auto stopped = askGateway(cluster, session, waitedFor, answer)) {
            return stopped;
        }
        const std::lock_guard<std::mutex> hold(answer->lock);
        if (!answer->ok) {
            if (auto refused = refusedPeer()) {
                return refused;
            }
            break;
        }
        const dpp::gateway& gateway = answer->gateway;
        maxConcurrency = std::max(gateway.session_start_max_concurrency, 1U);
        total = shards.shards != 0 ? shards.shards : std::max(gateway.shards, 1U);
        const uint32_t owned = shards.ownedOf(total);
        plan = ShardPlan{total, maxConcurrency};
        if (SessionBudget::verdict(owned, gateway.session_start_remaining, gateway.session_start_total) ==
            SessionBudget::StartNow) {
            break;
        }
        if (auto ended = awaitBudget(gateway, owned, waitedFor)) {
            return ended;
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
    return takeLock(*lock, buckets, maxConcurrency, lockLifetime(shards.ownedOf(total)), waitedFor);
}

} // namespace runner
