#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

// What a cluster's threads report to main, which waits for signals alone,
// and what one cluster's life ends in.
namespace runner {

// The exit status a stop under way has settled on, or -1. DPP's threads
// may throw as it shuts a connection that Discord has already closed (a
// write to it fails): that is no crash, and the status stands.
extern std::atomic<int> stopStatus;

// std::terminate's handler: the settled status, else abort.
[[noreturn]] void endOnUncaught();

struct Session {
    std::mutex lock;
    pthread_t main = ::pthread_self();
    bool ready = false;
    bool connected = false;         // the gateway is up; false while DPP reconnects
    int failedTries = 0;            // DPP's lines while reconnecting, held back
    bool stopping = false;          // DPP's warnings of its own shutdown are no news
    bool returned = false;          // every cluster's start has returned or thrown
    std::string failure;            // why the start failed
    bool permanent = false;         // and that no restart would mend it
    std::string lastWarning;        // DPP's, held back until READY
    std::set<uint32_t> readyShards; // of this process's, READY at least once
    bool allReady = false;          // every one of them
    bool working = false;           // the registration and the timer have started

    // A report is a signal to main (SIGUSR1).
    void wake() const;
    // The first failure reported is the one said; forGood: no restart mends it.
    void fail(const std::string& why, bool forGood);
};

// From a start to a stop, a failure, or a start that another try may mend.
struct Outcome {
    enum Kind { Stopped, Failed, Retry } kind = Stopped;
    int status = 0;
    std::string why;
};

// Why Discord closed the gateway for good, for the close codes that no
// reconnect can mend; "" for the others, which DPP reconnects after.
std::string permanentCloseReason(unsigned code);

// Whether a token is one that Discord could take: no whitespace and no
// control character, which a pasted file may carry.
bool tokenLooksSound(const std::string& token);

} // namespace runner
