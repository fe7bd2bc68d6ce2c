#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Which of the bot's shards this process runs, and how it shares the
// gateway's IDENTIFY limit with the bot's other processes.
struct ShardSettings {
    uint32_t shards = 0; // the bot's total; 0: as many as Discord recommends
    uint32_t clusters = 1;
    uint32_t clusterId = 0;
    // The Redis that the processes share for their IDENTIFYs, where there
    // are several: its host and port, and the prefix of its keys.
    std::string lockHost;
    std::string lockPort;
    std::string lockPrefix;
    // Whether process 0 registers the commands: not where a deploy's job
    // does (DISCORD_REGISTER_COMMANDS=no).
    bool registersCommands = true;

    // As DPP shares them out: shard s runs in process s % clusters.
    [[nodiscard]] bool owns(uint32_t shard) const { return shard % clusters == clusterId; }
    [[nodiscard]] uint32_t ownedOf(uint32_t total) const
    {
        return total / clusters + (clusterId < total % clusters ? 1 : 0);
    }
};

// Reads DISCORD_SHARDS, DISCORD_CLUSTERS, DISCORD_CLUSTER_ID and
// DISCORD_IDENTIFY_LOCK through lookup (getenv's contract: null where a
// variable is unset; an empty one counts as unset). Returns "" and fills
// settings, or the one line that names the setting that is wrong.
std::string readShardSettings(const std::function<const char*(const char*)>& lookup, ShardSettings& settings,
                              const std::string& defaultPrefix);
