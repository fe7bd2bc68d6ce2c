#include "include/BotToken.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Gives each test a scratch directory and an environment without either
// variable, and puts both variables back afterwards.
class BotTokenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"DISCORD_TOKEN", "DISCORD_TOKEN_FILE"}) {
            if (const char* value = std::getenv(name)) {
                saved_.emplace_back(name, value);
            }
            ::unsetenv(name);
        }
        std::string pattern = ::testing::TempDir() + "bot-token-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override
    {
        std::filesystem::remove_all(dir_);
        ::unsetenv("DISCORD_TOKEN");
        ::unsetenv("DISCORD_TOKEN_FILE");
        for (const auto& [name, value] : saved_) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    [[nodiscard]] std::string writeFile(const std::string& content) const
    {
        std::string path = dir_ + "/token";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string dir_;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(BotTokenTest, NeitherVariableGivesTheEmptyToken)
{
    EXPECT_EQ(loadBotToken(), "");
}

TEST_F(BotTokenTest, EnvironmentValueIsTakenExactlyAndWinsOverTheFile)
{
    const std::string path = writeFile("from-file");
    ::setenv("DISCORD_TOKEN_FILE", path.c_str(), 1);

    for (const std::string value : {"not.a.token", " odd value\n", "no-dots-at-all", ""}) {
        ::setenv("DISCORD_TOKEN", value.c_str(), 1);
        EXPECT_EQ(loadBotToken(), value);
    }
}

TEST_F(BotTokenTest, FileContentLosesOneTrailingLineTerminatorOnly)
{
    const struct {
        std::string content;
        std::string token;
    } cases[] = {
        {"abc", "abc"},
        {"abc\n", "abc"},
        {"abc\r\n", "abc"},
        {"abc\n\n", "abc\n"},
        {"abc\r", "abc\r"},
        {"a\nb\n", "a\nb"},
        {" abc \n", " abc "},
        {"\n", ""},
        {"", ""},
        {std::string("a\0b\n", 4), std::string("a\0b", 3)},
        {std::string(10000, 'x') + "\n", std::string(10000, 'x')},
    };
    for (const auto& c : cases) {
        ::setenv("DISCORD_TOKEN_FILE", writeFile(c.content).c_str(), 1);
        EXPECT_EQ(loadBotToken(), c.token) << "file content: " << ::testing::PrintToString(c.content);
    }
}

TEST_F(BotTokenTest, FileIsFollowedThroughASymlink)
{
    const std::string link = dir_ + "/link";
    ASSERT_EQ(::symlink(writeFile("abc\n").c_str(), link.c_str()), 0);
    ::setenv("DISCORD_TOKEN_FILE", link.c_str(), 1);
    EXPECT_EQ(loadBotToken(), "abc");
}

// Anything but a readable regular file gives the empty token, and none of
// them may block start-up (a FIFO without a writer would, if opened plainly).
TEST_F(BotTokenTest, PathThatIsNoRegularFileGivesTheEmptyToken)
{
    const struct {
        const char* what;
        std::function<std::string(const std::string& dir)> make;
    } cases[] = {
        {"empty path", [](const std::string&) { return std::string(); }},
        {"missing file", [](const std::string& dir) { return dir + "/missing"; }},
        {"directory", [](const std::string& dir) { return dir; }},
        {"character device", [](const std::string&) { return std::string("/dev/null"); }},
        {"FIFO without a writer",
         [](const std::string& dir) {
             std::string path = dir + "/fifo";
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         }},
    };
    for (const auto& c : cases) {
        ::setenv("DISCORD_TOKEN_FILE", c.make(dir_).c_str(), 1);
        EXPECT_EQ(loadBotToken(), "") << c.what;
    }
}

TEST_F(BotTokenTest, UnreadableFileGivesTheEmptyToken)
{
    std::string path = writeFile("abc");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    ::setenv("DISCORD_TOKEN_FILE", path.c_str(), 1);
    if (::geteuid() != 0) {
        EXPECT_EQ(loadBotToken(), "");
        return;
    }
    // Root reads every file, so read it as an unprivileged user instead.
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : loadBotToken().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file was read; 2: could not drop root";
}

} // namespace
