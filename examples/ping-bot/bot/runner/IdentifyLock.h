#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Discord allows one IDENTIFY per bucket (shard % max_concurrency) every
// 5 s, across all of a bot's processes. Each process holds the keys of its
// buckets in a Redis that they share from before its first IDENTIFY until
// 5 s after its last shard's READY, which follows that shard's IDENTIFY:
// another process takes a key only once it is gone, so two IDENTIFYs in
// one bucket by different processes are at least 5 s apart. Within one
// process, DPP spaces its shards' own. A key outlives a process that died
// holding it by its lifetime alone.
class IdentifyLock
{
public:
    IdentifyLock(std::string host, std::string port, std::string prefix);
    ~IdentifyLock();
    IdentifyLock(const IdentifyLock&) = delete;
    IdentifyLock& operator=(const IdentifyLock&) = delete;

    // Takes the keys of all the buckets given at once, or none: true if
    // taken, false if another process holds one. Throws std::runtime_error
    // where Redis cannot be reached or answers otherwise.
    bool take(const std::vector<uint32_t>& buckets, uint32_t maxConcurrency, uint32_t lifetimeMs);
    // Lets the keys that this process holds go once afterMs have passed.
    void release(uint32_t afterMs);

    [[nodiscard]] const std::string& where() const { return address; }

private:
    std::string command(const std::vector<std::string>& words);
    void connect();
    void disconnect();

    std::string host;
    std::string port;
    std::string prefix;
    std::string address;
    std::string owner;
    std::vector<std::string> held;
    int socketFd = -1;
};
