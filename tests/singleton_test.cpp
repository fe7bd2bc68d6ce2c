#include "include/Varnok.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Must run before anything else in its process calls getInstance, so that
// the threads race on the very first call; it is declared first for that.
TEST(Singleton, ConcurrentFirstCallsAllGetTheOneInstance)
{
    constexpr int threadCount = 16;
    std::array<Varnok*, threadCount> seen{};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};

    std::vector<std::thread> threads;
    threads.reserve(threadCount);
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load()) {
                std::this_thread::yield();
            }
            seen[static_cast<std::size_t>(i)] = Varnok::getInstance();
        });
    }
    while (ready.load() < threadCount) {
        std::this_thread::yield();
    }
    go.store(true);
    for (auto& thread : threads) {
        thread.join();
    }

    ASSERT_NE(seen[0], nullptr);
    for (Varnok* instance : seen) {
        EXPECT_EQ(instance, seen[0]);
    }
}

TEST(Singleton, EveryCallReturnsTheSameInstance)
{
    Varnok* first = Varnok::getInstance();
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Varnok::getInstance(), first);
        EXPECT_EQ(static_cast<IBot*>(Varnok::getInstance()), static_cast<IBot*>(first));
    }
}

} // namespace
