// The identify lock against a redis-server of Debian's: keys that lapse by
// their lifetime, all of them or none, released only where still this
// process's, and a Redis that does not answer given up on in bounded time.
#include "bot/runner/IdentifyLock.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A port of loopback that nothing listens on, as the kernel hands out.
int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static_cast<void>(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
}

class WithRedis : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port = std::to_string(freePort());
        server = ::fork();
        if (server == 0) {
            ::execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save",
                     "", "--appendonly", "no", "--dir", "/tmp", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        // Up once it answers.
        for (int tries = 0; tries < 200; ++tries) {
            try {
                IdentifyLock probe("127.0.0.1", port, "probe");
                probe.take({0}, 1, 1);
                return;
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(25ms);
            }
        }
        FAIL() << "redis-server did not answer on port " << port << " (apt-get install redis-server)";
    }

    void TearDown() override
    {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    }

    IdentifyLock lock(const std::string& prefix = "bot") { return {"127.0.0.1", port, prefix}; }

    // Waits up to 5 s for take to succeed.
    static bool takenWithin(IdentifyLock& lock, const std::vector<uint32_t>& buckets, uint32_t lifetimeMs)
    {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            if (lock.take(buckets, 1, lifetimeMs)) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string port;
    pid_t server = -1;
};

TEST_F(WithRedis, AKeyHeldBlocksOthersUntilItsLifetimeEnds)
{
    IdentifyLock one = lock();
    IdentifyLock other = lock();
    ASSERT_TRUE(one.take({0}, 1, 300));
    EXPECT_FALSE(other.take({0}, 1, 300));
    // One that died holding it blocks the other only so long.
    EXPECT_TRUE(takenWithin(other, {0}, 60000));
}

TEST_F(WithRedis, AllTheBucketsOrNone)
{
    IdentifyLock one = lock();
    IdentifyLock other = lock();
    ASSERT_TRUE(one.take({1}, 2, 60000));
    EXPECT_FALSE(other.take({0, 1}, 2, 60000));
    // Bucket 0 was not taken by the try that failed.
    IdentifyLock third = lock();
    EXPECT_TRUE(third.take({0}, 2, 60000));
}

TEST_F(WithRedis, ReleaseTouchesOnlyKeysStillItsOwn)
{
    IdentifyLock one = lock();
    IdentifyLock other = lock();
    ASSERT_TRUE(one.take({0}, 1, 200));
    ASSERT_TRUE(takenWithin(other, {0}, 60000)); // one's lapsed, and other holds it
    one.release(0);
    IdentifyLock third = lock();
    EXPECT_FALSE(third.take({0}, 1, 60000)) << "one's release let other's key go";
    other.release(0);
    EXPECT_TRUE(takenWithin(third, {0}, 60000));
}

TEST_F(WithRedis, ReleaseLetsGoAfterTheTimeGiven)
{
    IdentifyLock one = lock();
    IdentifyLock other = lock();
    ASSERT_TRUE(one.take({0}, 1, 60000));
    one.release(200);
    EXPECT_FALSE(other.take({0}, 1, 60000));
    EXPECT_TRUE(takenWithin(other, {0}, 60000));
}

TEST_F(WithRedis, TwoBotsOrTwoConcurrenciesShareNoKey)
{
    IdentifyLock one = lock("onebot");
    IdentifyLock other = lock("otherbot");
    ASSERT_TRUE(one.take({0}, 1, 60000));
    EXPECT_TRUE(other.take({0}, 1, 60000));
    IdentifyLock wider = lock("onebot");
    EXPECT_TRUE(wider.take({0}, 16, 60000));
}

TEST(IdentifyLockUnanswered, ARedisThatNeverAnswersIsGivenUpOnWithinSeconds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    IdentifyLock silent("127.0.0.1", std::to_string(ntohs(address.sin_port)), "bot");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(silent.take({0}, 1, 1000), std::runtime_error);
    const auto took = std::chrono::steady_clock::now() - began;
    // Its bound: long enough for a busy Redis, short of the start's own.
    EXPECT_GE(took, 2s);
    EXPECT_LE(took, 10s);
    ::close(listener);
}

} // namespace
