/*
 * Turns four environment variables into a ShardSettings, or into one line that says what is wrong.
 * Each number is first checked alone, then against the others, and the lock's URL is taken apart
 * last. The first problem found ends the reading, so settings may be partly filled when the result
 * is not empty.
 */
#include "ShardSettings.h"

#include <limits>
#include <regex>

namespace {

// A count or an id: decimal digits alone, as the unit file or a manifest
// writes it; a sign, a space or a suffix is a typo, not a value.
bool readNumber(const char* text, uint32_t& value)
{
    const std::string digits(text);
    // Nine digits at most: 999999999 fits in uint32_t, so neither stoul nor the cast can overflow.
    // On false, value is left as it was.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<uint32_t>(std::stoul(digits));
    return true;
}

const char* setOrNull(const std::function<const char*(const char*)>& lookup, const char* name)
{
    const char* value = lookup(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

std::string readShardSettings(const std::function<const char*(const char*)>& lookup, ShardSettings& settings,
                              const std::string& defaultPrefix)
{
    // Drops whatever the caller's struct held, registersCommands included, which goes back to true
    // and is not read here.
    settings = ShardSettings{};
    const char* shards = setOrNull(lookup, "DISCORD_SHARDS");
    const char* clusters = setOrNull(lookup, "DISCORD_CLUSTERS");
    const char* clusterId = setOrNull(lookup, "DISCORD_CLUSTER_ID");
    const char* lock = setOrNull(lookup, "DISCORD_IDENTIFY_LOCK");

    // An explicit 0 is refused, since 0 in settings.shards stands for a total that was not set.
    if (shards != nullptr && (!readNumber(shards, settings.shards) || settings.shards == 0)) {
        return std::string("DISCORD_SHARDS is '") + shards + "': give the bot's number of shards, 1 or more";
    }
    if (clusters != nullptr && (!readNumber(clusters, settings.clusters) || settings.clusters == 0)) {
        return std::string("DISCORD_CLUSTERS is '") + clusters +
               "': give how many processes share the shards, 1 or more";
    }
    if (clusterId != nullptr && !readNumber(clusterId, settings.clusterId)) {
        return std::string("DISCORD_CLUSTER_ID is '") + clusterId + "': give this process's number, from 0";
    }
    // Holds for the defaults too: with DISCORD_CLUSTERS unset there is one process, so an id of 1
    // is refused.
    if (settings.clusterId >= settings.clusters) {
        return "DISCORD_CLUSTER_ID is " + std::to_string(settings.clusterId) +
               ", not below DISCORD_CLUSTERS (" + std::to_string(settings.clusters) +
               "): the processes are numbered from 0";
    }
    if (settings.clusters > 1 && settings.shards == 0) {
        return "DISCORD_CLUSTERS is " + std::to_string(settings.clusters) +
               " but DISCORD_SHARDS is not set: processes that share the shards must agree on their total";
    }
    // With 2 shards and 3 clusters, process 2 would own none, as no shard s below 2 has s % 3 ==
    // 2.
    if (settings.shards != 0 && settings.clusters > settings.shards) {
        return "DISCORD_CLUSTERS is " + std::to_string(settings.clusters) + ", more than DISCORD_SHARDS (" +
               std::to_string(settings.shards) + "): a process would have no shard";
    }
    if (lock != nullptr) {
        static const std::regex url(
            R"(redis://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\]):([0-9]{1,5})(/([A-Za-z0-9_.:-]+))?)");
        std::cmatch parts;
        // The pattern allows one to five digits, so stoul cannot throw, but 0 and 70000 still
        // match it and are refused here. parts points into lock's text, which must stay in place
        // until the last str() below.
        if (!std::regex_match(lock, parts, url) || std::stoul(parts[2].str()) == 0 ||
            std::stoul(parts[2].str()) > std::numeric_limits<uint16_t>::max()) {
            return std::string("DISCORD_IDENTIFY_LOCK is '") + lock + "': give redis://HOST:PORT[/PREFIX]";
        }
        settings.lockHost = parts[1].str();
        // Brackets only set an IPv6 address apart from the port: "[::1]" is kept as "::1".
        if (settings.lockHost.front() == '[') {
            settings.lockHost = settings.lockHost.substr(1, settings.lockHost.size() - 2);
        }
        settings.lockPort = parts[2].str();
        // Group 4 is unmatched when the URL ends at the port. A slash with nothing after it does
        // not match at all.
        settings.lockPrefix = parts[4].matched ? parts[4].str() : defaultPrefix;
    } else if (settings.clusters > 1) {
        // A single process may go without the lock, and its lock fields then stay empty.
        return "DISCORD_CLUSTERS is " + std::to_string(settings.clusters) +
               " but DISCORD_IDENTIFY_LOCK is not set: processes that share the shards need the Redis that "
               "keeps their IDENTIFYs apart (redis://HOST:PORT)";
    }
    return {};
}
