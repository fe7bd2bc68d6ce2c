#include "Fleet.h"

#include "Timing.h"

#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace runner {

namespace {

// DPP's REST threads: a request that falls to a thread already at work
// waits for that thread's next round, a second on. With DPP's 12, one
// answer in ten came a second late (4 of 40 in a row of /ping); with 32,
// none of 300, for 20 idle threads more. The first cluster makes every
// REST call of the runner's; the others, only DPP's own as they start.
constexpr uint32_t restThreads = 32;
constexpr uint32_t shardRestThreads = 1;

// A shard whose READY never comes holds its bucket no longer than a
// start would wait for it.
constexpr auto readyAwaited = readyTimeout + identifyWindow;

} // namespace

Fleet::Fleet(std::string botToken, uint32_t botIntents, ShardSettings settings)
    : token(std::move(botToken)), intents(botIntents), shards(std::move(settings))
{
    clusters.push_back(std::make_unique<dpp::cluster>(token, intents, shards.shards, shards.clusterId,
                                                      shards.clusters, true, dpp::cache_policy::cpol_default,
                                                      restThreads));
}

Fleet::~Fleet()
{
    stopStarting();
    if (pacer.joinable()) {
        pacer.join();
    }
}

void Fleet::place(uint32_t total, uint32_t concurrency)
{
    maxConcurrency = std::max(concurrency, 1U);
    std::vector<uint32_t> owned;
    for (uint32_t shard = 0; shard < total; ++shard) {
        if (shards.owns(shard)) {
            owned.push_back(shard);
        }
    }
    if (owned.size() < 2) {
        return;
    }
    // Shard s alone in cluster s of total: DPP starts a cluster's shards
    // s % maxclusters == cluster_id. The first cluster, not started yet,
    // is given the first of them.
    dpp::cluster& head = first();
    head.numshards = total;
    head.cluster_id = owned.front();
    head.maxclusters = total;
    shardOf = {owned.front()};
    for (auto shard = owned.begin() + 1; shard != owned.end(); ++shard) {
        clusters.push_back(std::make_unique<dpp::cluster>(token, intents, total, *shard, total, true,
                                                          dpp::cache_policy::cpol_default, shardRestThreads));
        shardOf.push_back(*shard);
        if (prepared) {
            prepared(*clusters.back());
        }
    }
}

void Fleet::forEachCluster(const std::function<void(dpp::cluster&)>& each)
{
    prepared = each;
    for (const auto& cluster : clusters) {
        each(*cluster);
    }
}

void Fleet::start(const std::function<void(const std::exception_ptr&)>& failed,
                  const std::function<void()>& returned)
{
    readyAt.assign(clusters.size(), {});
    pacer = std::thread([this, failed, returned] {
        pace(failed);
        returned();
    });
}

void Fleet::pace(const std::function<void(const std::exception_ptr&)>& failed)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::thread> starting;
    const auto startOne = [&](size_t index) {
        starting.emplace_back([cluster = clusters[index].get(), failed] {
            try {
                cluster->start(dpp::st_return);
            } catch (...) {
                failed(std::current_exception());
            }
        });
    };
    // Each bucket's clusters, in the order of their shards.
    std::map<uint32_t, std::deque<size_t>> waiting;
    for (size_t index = 0; index < shardOf.size(); ++index) {
        waiting[shardOf[index] % maxConcurrency].push_back(index);
    }
    if (waiting.empty()) {
        startOne(0);
    }
    struct Bucket {
        std::optional<size_t> last; // started, its READY awaited
        Clock::time_point startedAt;
        Clock::time_point due;
    };
    std::map<uint32_t, Bucket> buckets;
    std::unique_lock<std::mutex> hold(lock);
    while (!stopping && !waiting.empty()) {
        const auto now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (auto bucket = waiting.begin(); bucket != waiting.end();) {
            Bucket& state = buckets[bucket->first];
            if (state.last) {
                const auto ready = readyAt[*state.last];
                if (ready != Clock::time_point{} || now >= state.startedAt + readyAwaited) {
                    state.due = (ready != Clock::time_point{} ? ready : now) + identifyWindow;
                    state.last.reset();
                }
            }
            if (!state.last && now >= state.due) {
                state.last = bucket->second.front();
                state.startedAt = now;
                bucket->second.pop_front();
                hold.unlock();
                startOne(*state.last);
                hold.lock();
            } else if (!state.last) {
                next = std::min(next, state.due);
            }
            bucket = bucket->second.empty() ? waiting.erase(bucket) : std::next(bucket);
        }
        if (!waiting.empty()) {
            changed.wait_until(hold, next);
        }
    }
    hold.unlock();
    for (std::thread& start : starting) {
        start.join();
    }
}

void Fleet::shardReady(uint32_t shard)
{
    const std::lock_guard<std::mutex> hold(lock);
    for (size_t index = 0; index < shardOf.size() && index < readyAt.size(); ++index) {
        if (shardOf[index] == shard && readyAt[index] == std::chrono::steady_clock::time_point{}) {
            readyAt[index] = std::chrono::steady_clock::now();
            changed.notify_all();
        }
    }
}

void Fleet::stopStarting()
{
    const std::lock_guard<std::mutex> hold(lock);
    stopping = true;
    changed.notify_all();
}

void Fleet::forEachShard(const std::function<void(uint32_t, dpp::discord_client&)>& each)
{
    // A cluster's start adds its shard to its list unlocked: the list is
    // read once that shard's READY has come, which follows the adding.
    std::vector<dpp::cluster*> settled;
    {
        const std::lock_guard<std::mutex> hold(lock);
        for (size_t index = 0; index < clusters.size(); ++index) {
            if (shardOf.empty() ||
                (index < readyAt.size() && readyAt[index] != std::chrono::steady_clock::time_point{})) {
                settled.push_back(clusters[index].get());
            }
        }
    }
    for (dpp::cluster* cluster : settled) {
        for (const auto& [id, shard] : cluster->get_shards()) {
            if (shard != nullptr) {
                each(id, *shard);
            }
        }
    }
}

bool Fleet::shutDownWithin(std::chrono::milliseconds bound)
{
    // The state is shared: a shutdown that outlives the bound outlives
    // this call too, and is left to run.
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        size_t left = 0;
    };
    auto state = std::make_shared<Done>();
    state->left = clusters.size();
    std::vector<std::thread> stoppers;
    for (const auto& cluster : clusters) {
        stoppers.emplace_back([cluster = cluster.get(), state] {
            try {
                cluster->shutdown();
            } catch (const std::exception&) {
                // a connection that failed as it closed: nothing left to close
            }
            const std::lock_guard<std::mutex> hold(state->lock);
            --state->left;
            state->changed.notify_all();
        });
    }
    std::unique_lock<std::mutex> hold(state->lock);
    const bool done = state->changed.wait_for(hold, bound, [&] { return state->left == 0; });
    hold.unlock();
    for (std::thread& stopper : stoppers) {
        if (done) {
            stopper.join();
        } else {
            stopper.detach();
        }
    }
    return done;
}

} // namespace runner
