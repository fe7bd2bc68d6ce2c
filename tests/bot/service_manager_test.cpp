// What the bot tells its service manager, each case in a child process of
// its own (the settings are read once a process): WATCHDOG=1 paced at half
// the period and only to the process WATCHDOG_PID names, a socket in the
// abstract namespace heard, a start's extension in microseconds, the token
// kept out of what is told, and a probe told the bot is well only while it is.
#include "bot/runner/ServiceManager.h"
#include "bot/runner/Timing.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A notify socket at name ("@..." abstract), and what a child that runs
// body with NOTIFY_SOCKET set to it sends there.
std::vector<std::string> sentBy(const std::string& name, const std::function<void()>& body)
{
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') {
        address.sun_path[0] = '\0';
    } else {
        ::unlink(name.c_str());
    }
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
        body();
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> messages;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        messages.emplace_back(buffer, static_cast<size_t>(got));
    }
    ::close(listener);
    return messages;
}

std::string scratchSocket()
{
    return testing::TempDir() + "notify." + std::to_string(::getpid());
}

// The watchdog fed every 10 ms for a second, a period of 400 ms given.
void feedForASecond(bool ownPid)
{
    ::setenv("WATCHDOG_USEC", "400000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(ownPid ? ::getpid() : ::getppid()).c_str(), 1);
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end) {
        notifyWatchdog();
        std::this_thread::sleep_for(10ms);
    }
}

TEST(Watchdog, FedAtHalfThePeriod)
{
    const auto sent = sentBy(scratchSocket(), [] { feedForASecond(true); });
    // Every 200 ms: 5 or 6 in a second, never twice a period's worth.
    EXPECT_GE(sent.size(), 4U);
    EXPECT_LE(sent.size(), 6U);
    for (const std::string& message : sent) {
        EXPECT_EQ(message, "WATCHDOG=1");
    }
}

TEST(Watchdog, OnlyForTheProcessWatchdogPidNames)
{
    EXPECT_TRUE(sentBy(scratchSocket(), [] { feedForASecond(false); }).empty());
}

TEST(Notify, AnAbstractSocketIsHeard)
{
    const auto sent = sentBy("@varnok-test-" + std::to_string(::getpid()), [] { notifyStatus("here"); });
    EXPECT_EQ(sent, (std::vector<std::string>{"STATUS=here"}));
}

TEST(Notify, AStartsExtensionIsInMicroseconds)
{
    const auto sent = sentBy(scratchSocket(), [] { notifyStarting("waiting", 75); });
    EXPECT_EQ(sent, (std::vector<std::string>{"EXTEND_TIMEOUT_USEC=75000000\nSTATUS=waiting"}));
}

TEST(Notify, TheTokenIsKeptOut)
{
    const auto sent = sentBy(scratchSocket(), [] {
        keepOutOfReports("T.x.y");
        notifyStatus("a T.x.y bT.x.yT.x.y");
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"STATUS=a <token> b<token><token>"}));
    const auto none = sentBy(scratchSocket(), [] {
        keepOutOfReports("");
        notifyStatus("nothing");
    });
    EXPECT_EQ(none, (std::vector<std::string>{"STATUS=nothing"}));
}

TEST(Health, WellOnlyWhileConnectedAndNotStopping)
{
    sentBy(scratchSocket(), [] {
        if (reportsHealthy()) {
            std::_Exit(1); // before READY
        }
        notifyReady("connected");
        if (!reportsHealthy()) {
            std::_Exit(2);
        }
        notifyStopping();
        if (reportsHealthy()) {
            std::_Exit(3);
        }
    });
    // A failure is told within seconds, not minutes.
    EXPECT_GE(runner::healthyFor, 3s);
    EXPECT_LE(runner::healthyFor, 15s);
}

} // namespace
