// The runner's bounds, pauses and settings, each held from both sides: a
// bound made tenfold longer or shorter, or a boundary off by one, fails.
#include "bot/runner/Session.h"
#include "bot/runner/SessionBudget.h"
#include "bot/runner/ShardSettings.h"
#include "bot/runner/Timing.h"

#include <gtest/gtest.h>

#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Checks the runner's constants and small calculations without connecting: time bounds, pauses
// between tries, the lifetime of identify-lock keys, the verdict on the session budget, and the
// reading of shard settings. Where a value is a choice, a range is tested; where it is fixed or
// computed, the exact one. The ShardSettings tests go through the read() helper, which hands
// readShardSettings a map in place of the environment and returns its message, empty when the
// settings were accepted; only then are the filled-in settings looked at.
TEST(Bounds, StopWithinTheUnitsAndTheTestsFiveSeconds)
{
    // Long enough for DPP to shut shards down, short enough that systemd's
    // TimeoutStopSec and a container's grace period are not reached.
    EXPECT_GE(runner::shutdownBound, 2s);
    EXPECT_LE(runner::shutdownBound, 4s);
    EXPECT_GE(runner::readyTimeout, 10s);
    EXPECT_LE(runner::readyTimeout, 30s);
    EXPECT_EQ(runner::identifyWindow, 5s); // Discord's, not ours to choose
}

TEST(Bounds, RegistrationIsTriedAFewTimes)
{
    EXPECT_GE(runner::registrationTries, 3);
    EXPECT_LE(runner::registrationTries, 8);
}

TEST(Pauses, StartTriesDoubleFromOneSecondUpToAMinute)
{
    std::vector<long> pauses;
    // Nine values reach past the cap: 32 doubles to 64, which is cut to 60, and 60 then stays.
    for (auto pause = runner::firstPause; pauses.size() < 9; pause = runner::nextPause(pause)) {
        pauses.push_back(static_cast<long>(pause.count()));
    }
    EXPECT_EQ(pauses, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(runner::nextPause(8s, runner::maxLockPause), 10s);
}

TEST(Pauses, RegistrationBacksOffOrTakesDiscordsRetryAfterInSeconds)
{
    // Two to the power of the try, in seconds: try 4 waits 16.
    EXPECT_EQ(runner::registrationBackoff(1), 2000ms);
    EXPECT_EQ(runner::registrationBackoff(2), 4000ms);
    EXPECT_EQ(runner::registrationBackoff(4), 16000ms);
    EXPECT_EQ(runner::fromRetryAfter(1.5), 1500ms);
    EXPECT_EQ(runner::fromRetryAfter(0.25), 250ms);
    EXPECT_EQ(runner::fromRetryAfter(-1), 0ms);
}

TEST(Pauses, TheBudgetIsWaitedForPastItsReset)
{
    // One second is added to the reset time, so the budget is not asked for again too early, and
    // even a reset of 0 gives a pause.
    EXPECT_EQ(runner::budgetWait(3000), 4000ms);
    EXPECT_EQ(runner::budgetWait(0), 1000ms);
}

TEST(IdentifyLock, KeysOutliveEveryIdentifyOfTheProcessAndNoMore)
{
    for (const uint32_t shards : {1U, 2U, 16U}) {
        const auto lifetime = runner::lockLifetime(shards);
        // One window for each shard plus the time a shard may take to become ready; the upper
        // bound allows four windows, 20 s, more. For 2 shards that is 10 s to 30 s on top of
        // readyTimeout.
        EXPECT_GE(lifetime, runner::identifyWindow * shards + runner::readyTimeout) << shards << " shards";
        EXPECT_LE(lifetime, runner::identifyWindow * (shards + 4) + runner::readyTimeout)
            << shards << " shards";
    }
}

TEST(SessionBudget, StartsWhereEnoughAreLeftAndWaitsWhereAFullBudgetCovers)
{
    using V = SessionBudget::Verdict;
    struct Row {
        uint32_t shards, remaining, total;
        V verdict;
    };
    // The edges: 2 left for 2 shards start at once, 1000 shards wait because a full budget of 1000
    // just covers them, and 1001 never can, even with all of it left.
    for (const Row& row : std::vector<Row>{{2, 2, 1000, V::StartNow},
                                           {2, 1000, 1000, V::StartNow},
                                           {3, 2, 1000, V::WaitForReset},
                                           {2, 0, 1000, V::WaitForReset},
                                           {1000, 0, 1000, V::WaitForReset},
                                           {1001, 1000, 1000, V::Never},
                                           {2, 1, 1, V::Never}}) {
        EXPECT_EQ(SessionBudget::verdict(row.shards, row.remaining, row.total), row.verdict)
            << row.shards << " shards, " << row.remaining << " of " << row.total << " left";
    }
}

// The settings as the environment gives them.
std::string read(const std::map<std::string, std::string>& env, ShardSettings& settings,
                 const std::string& prefix = "bot")
{
    return readShardSettings(
        [&env](const char* name) {
            // Like getenv, null for a name that is not set; the pointers stay valid through the
            // call, as env outlives it.
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        },
        settings, prefix);
}

TEST(ShardSettings, RefusesWhatNoDeploymentMeans)
{
    const std::map<std::string, std::string> lock{{"DISCORD_SHARDS", "4"}, {"DISCORD_CLUSTERS", "2"}};
    const auto with = [&lock](std::map<std::string, std::string> more) {
        more.insert(lock.begin(), lock.end());
        return more;
    };
    // 4294967297 is 2^32 + 1 and would wrap to 1 in a uint32_t; 1234567890 fits one and is refused
    // all the same. Port 65536 is one past the highest.
    for (const auto& [env, named] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
             {{{"DISCORD_SHARDS", "4294967297"}}, "DISCORD_SHARDS is '4294967297'"},
             {{{"DISCORD_SHARDS", "1234567890"}}, "DISCORD_SHARDS is '1234567890'"},
             {{{"DISCORD_SHARDS", "+4"}}, "DISCORD_SHARDS is '+4'"},
             {with({{"DISCORD_IDENTIFY_LOCK", "redis://r:0"}}), "DISCORD_IDENTIFY_LOCK is 'redis://r:0'"},
             {with({{"DISCORD_IDENTIFY_LOCK", "redis://r:65536"}}),
              "DISCORD_IDENTIFY_LOCK is 'redis://r:65536'"},
             {with({{"DISCORD_IDENTIFY_LOCK", "redis://r"}}), "DISCORD_IDENTIFY_LOCK is 'redis://r'"},
             {with({{"DISCORD_IDENTIFY_LOCK", "redis://a b:6379"}}), "DISCORD_IDENTIFY_LOCK is"},
         }) {
        ShardSettings settings;
        EXPECT_NE(read(env, settings).find(named), std::string::npos) << named;
    }
}

TEST(ShardSettings, TakesOneShardAProcessAndSharesThemOut)
{
    ShardSettings settings;
    ASSERT_EQ(read({{"DISCORD_SHARDS", "2"},
                    {"DISCORD_CLUSTERS", "2"},
                    {"DISCORD_CLUSTER_ID", "1"},
                    {"DISCORD_IDENTIFY_LOCK", "redis://[::1]:65535"}},
                   settings),
              "");
    EXPECT_EQ(settings.ownedOf(2), 1U);
    EXPECT_FALSE(settings.owns(0));
    EXPECT_TRUE(settings.owns(1));
    EXPECT_EQ(settings.lockHost, "::1");
    EXPECT_EQ(settings.lockPort, "65535");

    // 10 shards over 4 processes: 3, 3, 2, 2, each shard once.
    std::vector<uint32_t> owners(10, 99);
    // settings is used again for each process, so every read must replace what the last one left.
    for (uint32_t id = 0; id < 4; ++id) {
        ASSERT_EQ(read({{"DISCORD_SHARDS", "10"},
                        {"DISCORD_CLUSTERS", "4"},
                        {"DISCORD_CLUSTER_ID", std::to_string(id)},
                        {"DISCORD_IDENTIFY_LOCK", "redis://r:1"}},
                       settings),
                  "");
        EXPECT_EQ(settings.ownedOf(10), id < 2 ? 3U : 2U) << "process " << id;
        for (uint32_t shard = 0; shard < 10; ++shard) {
            if (settings.owns(shard)) {
                // 99 stands for no owner yet, as it is no process id here; the count after the
                // loop finds shards that nobody took.
                EXPECT_EQ(owners[shard], 99U) << "shard " << shard << " in two processes";
                owners[shard] = id;
            }
        }
    }
    EXPECT_EQ(std::count(owners.begin(), owners.end(), 99U), 0);
}

TEST(ShardSettings, EachBotHasItsOwnKeysInASharedRedis)
{
    ShardSettings one;
    ShardSettings other;
    const std::map<std::string, std::string> env{{"DISCORD_IDENTIFY_LOCK", "redis://r:6379"}};
    ASSERT_EQ(read(env, one, "onebot"), "");
    ASSERT_EQ(read(env, other, "otherbot"), "");
    EXPECT_NE(one.lockPrefix, other.lockPrefix);
    // A path in the URL takes the place of the prefix made from the bot's name.
    ASSERT_EQ(read({{"DISCORD_IDENTIFY_LOCK", "redis://r:6379/mine"}}, one, "onebot"), "");
    EXPECT_EQ(one.lockPrefix, "mine");
}

TEST(Session, WhatReachesTheJournal)
{
    EXPECT_FALSE(runner::tokenLooksSound("abc def"));
    EXPECT_FALSE(runner::tokenLooksSound("abc\x7f"));
    EXPECT_TRUE(runner::tokenLooksSound("abc.def-ghi_jkl"));
    // Codes such as 4004, a refused token, and 4014, intents not allowed, would come back on each
    // reconnect, so they must carry a reason; an empty one below means try again.
    for (const unsigned code : {4004U, 4010U, 4011U, 4012U, 4013U, 4014U}) {
        EXPECT_FALSE(runner::permanentCloseReason(code).empty()) << code;
    }
    for (const unsigned code : {1000U, 4000U, 4001U, 4007U, 4008U, 4009U}) {
        EXPECT_TRUE(runner::permanentCloseReason(code).empty()) << code << " is mended by a reconnect";
    }
}

} // namespace
