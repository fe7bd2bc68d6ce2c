#include "BotToken.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out of readRegularFile.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// The whole content of the regular file at path, or "" if it is anything
// else, cannot be read or holds more than maxTokenFileSize bytes.
std::string readRegularFile(const char* path) noexcept
{
    // Opening is not harmless for anything but a regular file: a watchdog
    // device arms, a serial line resets its board, a tape rewinds, a FIFO
    // waits for a writer. So what the path names (through any symlink, as
    // container secrets are mounted) is checked before it is opened, and
    // what was opened is checked again, in case the path changed between.
    // O_NONBLOCK and O_NOCTTY keep even that case from waiting or from
    // taking a terminal as the controlling one.
    struct stat named {};
    if (::stat(path, &named) != 0 || !S_ISREG(named.st_mode)) {
        return {};
    }
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return {};
    }

    // At most one byte past the bound is read: enough to tell that the file
    // holds more, so start-up memory stays small even for a file without an
    // end. A read that fails part-way gives no token, not a truncated one.
    std::string content;
    char chunk[4096];
    for (;;) {
        const std::size_t room = maxTokenFileSize + 1 - content.size();
        const ssize_t got = ::read(file.get(), chunk, room < sizeof chunk ? room : sizeof chunk);
        if (got < 0) {
            return {};
        }
        if (got == 0) {
            return content;
        }
        content.append(chunk, static_cast<std::size_t>(got));
        if (content.size() > maxTokenFileSize) {
            return {};
        }
    }
}

} // namespace

std::string loadBotToken() noexcept
{
    if (const char* token = std::getenv("DISCORD_TOKEN")) {
        return token;
    }
    const char* path = std::getenv("DISCORD_TOKEN_FILE");
    if (path == nullptr) {
        return {};
    }
    // One trailing "\n" or "\r\n" ends the line; it is not part of the token.
    std::string token = readRegularFile(path);
    if (!token.empty() && token.back() == '\n') {
        token.pop_back();
        if (!token.empty() && token.back() == '\r') {
            token.pop_back();
        }
    }
    return token;
}
