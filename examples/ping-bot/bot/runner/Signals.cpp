/*
 * Lets one thread take signals synchronously, with a deadline, instead of in handlers.
 * blockSignals must run before other threads start, as they inherit its mask, and the set it
 * returns is what the two waits take.
 */
#include "Signals.h"

#include <pthread.h>

#include <algorithm>
#include <ctime>

namespace runner {

sigset_t blockSignals()
{
    sigset_t waitedFor;
    sigemptyset(&waitedFor);
    sigaddset(&waitedFor, SIGTERM);
    sigaddset(&waitedFor, SIGINT);
    sigaddset(&waitedFor, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &waitedFor, nullptr);
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); // cannot fail for SIGPIPE
    return waitedFor;
}

int signalBefore(const sigset_t& waitedFor, std::chrono::steady_clock::time_point end)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
    // Once end has passed, a pending signal is left pending.
    if (left.count() <= 0) {
        return 0;
    }
    // 1.5 s becomes 1 s and 500000000 ns, as tv_nsec must stay below one second.
    const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                        static_cast<long>(left.count() % 1'000'000'000)};
    return std::max(::sigtimedwait(&waitedFor, nullptr, &wait), 0);
}

bool stopSignalled(const sigset_t& waitedFor, std::chrono::steady_clock::time_point end)
{
    // A SIGUSR1 is consumed and the wait resumes towards the same end.
    while (std::chrono::steady_clock::now() < end) {
        if (isStop(signalBefore(waitedFor, end))) {
            return true;
        }
    }
    return false;
}

} // namespace runner
