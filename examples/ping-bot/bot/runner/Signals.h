#pragma once

#include <csignal>

#include <chrono>

// Main takes the stop signals with sigwait, and SIGUSR1, by which the
// cluster's threads wake it.
namespace runner {

// SIGTERM, SIGINT and SIGUSR1, blocked in the calling thread and in every
// thread it starts after; SIGPIPE ignored, so that a write to a
// connection that Discord dropped fails rather than kills.
sigset_t blockSignals();

inline bool isStop(int signal)
{
    return signal == SIGTERM || signal == SIGINT;
}

// The first of the signals waited for that comes before end, or 0 when
// none does (or the wait was interrupted).
int signalBefore(const sigset_t& waitedFor, std::chrono::steady_clock::time_point end);

// Waits for SIGTERM or SIGINT until end; true if one came.
bool stopSignalled(const sigset_t& waitedFor, std::chrono::steady_clock::time_point end);

} // namespace runner
