#include "include/BotToken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The bound as the README documents it, not as the code spells it.
constexpr std::size_t documentedBound = 64 * 1024;

// Every read of this program passes through readSpy (linked with
// --wrap=read and --wrap=__read_chk, the fortified form). While armed it
// counts what is read, can fail one call, and ends any file at cap bytes, so
// that a reader without a bound fails fast and takes little memory.
struct ReadSpy {
    bool armed = false;
    int calls = 0;
    std::size_t bytes = 0;
    int failCall = 0; // the 1-based call that fails with EIO; 0 for none
    std::size_t cap = 1024 * 1024;
};
ReadSpy readSpy;

// Every open of this program passes through openSwap (--wrap=open). While
// armed, an open of path finds swapIn there instead of path's own file,
// which is put back right after: what the path names changes between the
// reader's look at it and its open, and back before any second look.
// A writer of swapIn's, if it is a FIFO, is closed once it is opened, so
// that a reader gets what was written and then the end.
struct OpenSwap {
    std::string path;
    std::string swapIn;
    std::string aside;
    int writer = -1;
};
OpenSwap openSwap;

} // namespace

// The linker's --wrap gives these names; they are reserved for it here.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
ssize_t __real_read(int fd, void* buffer, std::size_t size);
ssize_t __real___read_chk(int fd, void* buffer, std::size_t size, std::size_t bufferSize);

ssize_t __wrap___read_chk(int fd, void* buffer, std::size_t size, std::size_t bufferSize)
{
    if (!readSpy.armed) {
        return __real___read_chk(fd, buffer, size, bufferSize);
    }
    if (++readSpy.calls == readSpy.failCall) {
        errno = EIO;
        return -1;
    }
    const ssize_t got =
        __real___read_chk(fd, buffer, std::min(size, readSpy.cap - readSpy.bytes), bufferSize);
    readSpy.bytes += got > 0 ? static_cast<std::size_t>(got) : 0;
    return got;
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t size)
{
    return readSpy.armed ? __wrap___read_chk(fd, buffer, size, size) : __real_read(fd, buffer, size);
}

int __real_open(const char* path, int flags, ...);

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        std::va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (openSwap.path.empty() || openSwap.path != path) {
        return __real_open(path, flags, mode);
    }
    const bool swapped =
        ::rename(path, openSwap.aside.c_str()) == 0 && ::rename(openSwap.swapIn.c_str(), path) == 0;
    const int fd = __real_open(path, flags, mode);
    if (openSwap.writer >= 0) {
        ::close(openSwap.writer);
        openSwap.writer = -1;
    }
    if (swapped) {
        (void)::rename(path, openSwap.swapIn.c_str());
        (void)::rename(openSwap.aside.c_str(), path);
    }
    return fd;
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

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
        readSpy = ReadSpy{};
        openSwap = OpenSwap{};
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
        {std::string(documentedBound - 1, 'x') + "\n", std::string(documentedBound - 1, 'x')},
        {std::string(documentedBound, 'x'), std::string(documentedBound, 'x')},
        {std::string(documentedBound, 'x') + "\n", ""},
        {std::string(documentedBound + 1, 'x'), ""},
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

// Opening a device can act on it (a watchdog arms, a serial line resets its
// board), so nothing but a regular file is opened at all. inotify sees every
// open of a watched path; the regular file shows that it does.
TEST_F(BotTokenTest, NothingButARegularFileIsOpened)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir_ + "/link-to-fifo";
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);

    const struct {
        std::string path;
        std::string watched;
        bool opened;
    } cases[] = {
        {writeFile("abc\n"), dir_ + "/token", true},
        {fifo, fifo, false},
        {link, fifo, false},
        {terminal, terminal, false},
        {dir_, dir_, false},
    };
    for (const auto& c : cases) {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, c.watched.c_str(), IN_OPEN), 0) << c.watched;
        ::setenv("DISCORD_TOKEN_FILE", c.path.c_str(), 1);
        EXPECT_EQ(loadBotToken(), c.opened ? "abc" : "") << c.path;
        alignas(inotify_event) char events[4096];
        EXPECT_EQ(::read(watch, events, sizeof events) > 0, c.opened) << c.path;
        ::close(watch);
    }
    ::close(master);
}

// Whatever the file, start-up reads at most one byte past the bound, so the
// bound holds for memory and time alike, also for files without an end.
TEST_F(BotTokenTest, ReadsAtMostOneBytePastTheBound)
{
    const std::string sparse = dir_ + "/sparse";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    for (const std::string& path : {sparse, std::string("/proc/self/pagemap")}) {
        ::setenv("DISCORD_TOKEN_FILE", path.c_str(), 1);
        readSpy = ReadSpy{};
        readSpy.armed = true;
        EXPECT_EQ(loadBotToken(), "") << path;
        EXPECT_GT(readSpy.calls, 0) << path << ": the spy saw no read";
        EXPECT_LE(readSpy.bytes, documentedBound + 1) << path;
    }
}

// A truncated token is worse than none.
TEST_F(BotTokenTest, AReadThatFailsPartWayGivesNoToken)
{
    ::setenv("DISCORD_TOKEN_FILE", writeFile(std::string(10000, 'x')).c_str(), 1);
    readSpy.armed = true;
    EXPECT_EQ(loadBotToken(), std::string(10000, 'x'));
    ASSERT_GE(readSpy.calls, 2)
        << "the file must take more than one read, ending with the one that sees its end";

    readSpy = ReadSpy{};
    readSpy.armed = true;
    readSpy.failCall = 2;
    EXPECT_EQ(loadBotToken(), "");
}

// Programs started by other programs may get any of 0, 1 and 2 closed; the
// token file then takes that number, and must be read and closed all the same.
TEST_F(BotTokenTest, FileIsReadAndClosedWhenAStandardDescriptorIsClosed)
{
    ::setenv("DISCORD_TOKEN_FILE", writeFile("abc\n").c_str(), 1);
    for (const int closed : {0, 1, 2}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(closed);
            const bool read = loadBotToken() == "abc";
            const bool closedAgain = ::fcntl(closed, F_GETFD) == -1 && errno == EBADF;
            ::_exit((read ? 0 : 1) | (closedAgain ? 0 : 2));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "descriptor " << closed << " closed: the token was lost";
        EXPECT_EQ(WEXITSTATUS(status) & 2, 0)
            << "descriptor " << closed << " closed: the token file was left open";
    }
}

// The helpers above must be able to fail, or the tests that lean on them prove nothing.
TEST_F(BotTokenTest, HelpersSeeWhatTheyCheck)
{
    const std::size_t before = openDescriptors();
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(openDescriptors(), before + 1);
    ::close(fd);

    EXPECT_FALSE(asUnprivilegedUser([] { return false; }));
    EXPECT_TRUE(asUnprivilegedUser([] { return ::geteuid() != 0 && ::getuid() != 0; }));

    // The swap hands whoever opens the path the FIFO's bytes and then the
    // end. With its writer left open a read would fail with EAGAIN, and a
    // reader that read the FIFO would still give no token: the swap test
    // below could not fail.
    const std::string path = writeFile("file\n");
    const std::string fifo = dir_ + "/swapped-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "fifo\n", 5), 5);
    openSwap = {path, fifo, dir_ + "/aside", writer};
    const int swapped = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(swapped, 0);
    std::array<char, 8> bytes{};
    EXPECT_EQ(::read(swapped, bytes.data(), bytes.size()), 5);
    EXPECT_EQ(::read(swapped, bytes.data(), bytes.size()), 0) << "the FIFO's writer is still open";
    ::close(swapped);
    if (openSwap.writer >= 0) {
        ::close(openSwap.writer);
    }
    openSwap = OpenSwap{};
}

// What the path named when it was looked at may not be what is opened: a
// FIFO swapped in for the regular file must not be read, however the path
// looks afterwards, whether a writer waits with bytes, or none does and an
// open that may block would wait for one for ever (the alarm ends that).
TEST_F(BotTokenTest, WhatWasOpenedIsCheckedNotWhatThePathNamesAfterwards)
{
    for (const bool withWriter : {true, false}) {
        SCOPED_TRACE(withWriter ? "a writer with bytes waiting" : "no writer");
        const std::string path = writeFile("file\n");
        const std::string fifo = dir_ + "/fifo";
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int writer = -1;
        if (withWriter) {
            writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "fifo\n", 5), 5);
        }
        ::setenv("DISCORD_TOKEN_FILE", path.c_str(), 1);

        openSwap = {path, fifo, dir_ + "/aside", writer};
        ::alarm(10);
        EXPECT_EQ(loadBotToken(), "") << "what was opened was a FIFO";
        ::alarm(0);
        if (openSwap.writer >= 0) {
            ::close(openSwap.writer);
        }
        openSwap = OpenSwap{};
        EXPECT_EQ(loadBotToken(), "file") << "the swap did not put the file back";
    }
}

// Read by whoever may read it, not only by its owner: a root-owned 0644 file,
// or a secret readable by the reader's group.
TEST_F(BotTokenTest, AFileThatTheReaderMayReadButDoesNotOwnIsRead)
{
    if (::geteuid() != 0) {
        // A file of root's that everyone may read, whatever it holds.
        std::ifstream passwd("/etc/passwd", std::ios::binary);
        struct stat owner {};
        ASSERT_EQ(::stat("/etc/passwd", &owner), 0);
        if (!passwd || owner.st_uid == ::geteuid()) {
            GTEST_SKIP() << "no readable file of another owner: run as root to make one";
        }
        std::string content((std::istreambuf_iterator<char>(passwd)), std::istreambuf_iterator<char>());
        if (!content.empty() && content.back() == '\n') {
            content.pop_back();
        }
        ::setenv("DISCORD_TOKEN_FILE", "/etc/passwd", 1);
        EXPECT_EQ(loadBotToken(), content);
        return;
    }
    const std::string path = writeFile("abc\n");
    ::setenv("DISCORD_TOKEN_FILE", path.c_str(), 1);
    const struct {
        mode_t mode;
        gid_t group;
        const char* what;
    } cases[] = {
        {0644, 0, "a root-owned file that everyone may read"},
        {0640, unprivileged, "a root-owned secret of the reader's group"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chown(path.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_TRUE(asUnprivilegedUser([] { return loadBotToken() == "abc"; })) << c.what;
    }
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
