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
// else or cannot be read. A FIFO, socket or device is refused before it can
// be opened, and O_NONBLOCK covers one swapped in after the check, so start-up
// never waits on the file.
std::string readRegularFile(const char* path)
{
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
        if (got < 0) {
            return {};
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
}

void dropOneLineTerminator(std::string& text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
}

} // namespace

std::string loadBotToken()
{
    if (const char* token = std::getenv("DISCORD_TOKEN")) {
        return token;
    }
    const char* path = std::getenv("DISCORD_TOKEN_FILE");
    if (path == nullptr) {
        return {};
    }
    std::string token = readRegularFile(path);
    dropOneLineTerminator(token);
    return token;
}
