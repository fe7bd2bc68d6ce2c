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

constexpr uid_t unprivileged = 65534;

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Runs check as an unprivileged user: in a child that drops root, when run
// as root, who could read every file. The user must be able to reach paths.
bool asUnprivilegedUser(const std::function<bool()>& check)
{
    if (::geteuid() != 0) {
        return check();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgid(unprivileged) == 0 && ::setuid(unprivileged) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives each test a scratch directory and an environment without either
// variable, puts both variables back afterwards, and checks that no
// descriptor was left open.
class BotTokenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        descriptors_ = openDescriptors();
        for (const char* name : {"DISCORD_TOKEN", "DISCORD_TOKEN_FILE"}) {
            if (const char* value = std::getenv(name)) {
                saved_.emplace_back(name, value);
            }
            ::unsetenv(name);
        }
        std::string pattern = ::testing::TempDir() + "bot-token-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Reachable by the unprivileged user, as a credentials directory is by its service.
        ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
    }

    void TearDown() override
    {
        EXPECT_EQ(openDescriptors(), descriptors_) << "a descriptor was left open";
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
    std::size_t descriptors_ = 0;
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
        {"\r\n", ""},
        {"", ""},
        {std::string("a\0b\n", 4), std::string("a\0b", 3)},
        {std::string(10000, 'x') + "\n", std::string(10000, 'x')},
        {std::string(maxTokenFileSize - 1, 'x') + "\n", std::string(maxTokenFileSize - 1, 'x')},
        {std::string(maxTokenFileSize, 'x') + "\n", ""},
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

// Anything but a readable regular file within the size bound gives the empty
// token, and none of them may block start-up (a FIFO without a writer would,
// if opened plainly) or fill memory.
TEST_F(BotTokenTest, AnythingButARegularFileWithinTheBoundGivesTheEmptyToken)
{
    int pipeEnd = -1;
    const struct {
        const char* what;
        std::function<std::string(const std::string& dir)> make;
    } cases[] = {
        {"empty path", [](const std::string&) { return std::string(); }},
        {"missing file", [](const std::string& dir) { return dir + "/missing"; }},
        {"directory", [](const std::string& dir) { return dir; }},
        {"character device", [](const std::string&) { return std::string("/dev/null"); }},
        {"character device without an end", [](const std::string&) { return std::string("/dev/zero"); }},
        {"regular file without an end", [](const std::string&) { return std::string("/proc/self/pagemap"); }},
        {"pipe that holds a token, its writer gone",
         [&pipeEnd](const std::string&) {
             int ends[2];
             EXPECT_EQ(::pipe(ends), 0);
             EXPECT_EQ(::write(ends[1], "abc\n", 4), 4);
             ::close(ends[1]);
             pipeEnd = ends[0];
             return "/proc/self/fd/" + std::to_string(pipeEnd);
         }},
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
    ::close(pipeEnd);
}

// As systemd hands credentials over: 0400, owned by the service's user.
TEST_F(BotTokenTest, FileIsReadByItsOwnerAloneAndNoOneElse)
{
    const std::string path = writeFile("abc\n");
    ::setenv("DISCORD_TOKEN_FILE", path.c_str(), 1);
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), unprivileged, unprivileged), 0);
    }
    EXPECT_TRUE(asUnprivilegedUser([] { return loadBotToken() == "abc"; })) << "the owner could not read it";

    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(asUnprivilegedUser([] { return loadBotToken().empty(); })) << "an unreadable file was read";
}

} // namespace
