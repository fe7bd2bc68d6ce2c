#pragma once

#include "ShardSettings.h"

#include <dpp/dpp.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace runner {

// The process's shards. DPP's cluster identifies its shards one every 5 s
// whatever max_concurrency Discord allows, and with no margin: where the
// process owns more than one shard, each gets a cluster of its own, and
// the runner paces their starts. The shards of different buckets (shard %
// max_concurrency) start together; within a bucket, the next starts 5 s
// after the READY that answered the one before, so that their IDENTIFYs
// are more than 5 s apart as Discord receives them. The first cluster
// makes the runner's REST calls (the answers among them) and holds its
// timer; a module's own calls through event.from->creator go through its
// shard's cluster.
class Fleet
{
public:
    Fleet(std::string botToken, uint32_t botIntents, ShardSettings settings);
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    dpp::cluster& first() { return *clusters.front(); }

    // Once Discord has said how many shards the bot has and its
    // max_concurrency: a cluster for each of this process's shards. Where
    // Discord did not say, or the process owns one shard, the first
    // cluster keeps them all and DPP starts them as it does.
    void place(uint32_t total, uint32_t maxConcurrency);
    // Calls each with every cluster, as it is made: each needs its handlers
    // before it starts.
    void forEachCluster(const std::function<void(dpp::cluster&)>& each);

    // Starts the clusters at the pace above, on a thread of its own; each
    // cluster's start that fails calls failed with its error. returned
    // once every start has returned, or the pacing has been stopped.
    void start(const std::function<void(const std::exception_ptr&)>& failed,
               const std::function<void()>& returned);
    // From a shard's READY: the next of its bucket may start 5 s on.
    void shardReady(uint32_t shard);
    // No cluster starts from now on (one that is starting goes on).
    void stopStarting();

    // Every shard of every cluster, each with its id: of a cluster of one
    // shard, once it has been READY.
    void forEachShard(const std::function<void(uint32_t, dpp::discord_client&)>& each);
    // Shuts every cluster down at once, each on a thread of its own; true
    // if all were down within bound.
    bool shutDownWithin(std::chrono::milliseconds bound);

private:
    void pace(const std::function<void(const std::exception_ptr&)>& failed);

    std::string token;
    uint32_t intents;
    ShardSettings shards;
    std::vector<std::unique_ptr<dpp::cluster>> clusters;
    std::vector<uint32_t> shardOf; // each cluster's shard, where it has one of its own
    uint32_t maxConcurrency = 1;
    std::function<void(dpp::cluster&)> prepared;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::chrono::steady_clock::time_point> readyAt; // by cluster; zero until READY
    bool stopping = false;
    std::thread pacer;
};

} // namespace runner
