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
// else, cannot be read or holds more than maxTokenFileSize bytes. O_NONBLOCK
// lets the open of a FIFO without a writer return at once, and anything but
// a regular file is then refused unread, so start-up never waits on the
// file. The bound keeps start-up memory small whatever the file is, even one
// without an end.
std::string readRegularFile(const char* path) noexcept
{
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }

    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got == 0) {
            return content;
        }
        if (got < 0 || content.size() + static_cast<std::size_t>(got) > maxTokenFileSize) {
            return {};
        }
        content.append(chunk, static_cast<std::size_t>(got));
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
