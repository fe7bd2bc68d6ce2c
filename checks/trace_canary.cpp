// Does everything that the trace check must flag in the program: opens a socket,
// reads standard input, writes standard error, starts a thread, passes the
// token to a system call, writes standard output other than the 9 bytes, and,
// with its token in a file, writes that token out and tries chroot, which
// the service's filter refuses.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

int main()
{
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::close(sock);
    char byte = 0;
    (void)!::read(0, &byte, 1);
    (void)!::write(2, "!", 1);
    std::thread([] {}).join();
    if (const char* token = std::getenv("DISCORD_TOKEN")) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        (void)!::write(null, token, std::strlen(token));
        ::close(null);
    }
    // Only with the token in a file, as the unit hands it over: the check
    // must trace that run for the filter.
    if (const char* path = std::getenv("DISCORD_TOKEN_FILE")) {
        char token[256];
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        const ssize_t got = ::read(file, token, sizeof token);
        ::close(file);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        (void)!::write(null, token, got > 0 ? static_cast<std::size_t>(got) : 0);
        ::close(null);
        (void)::chroot("/nonexistent/trace-canary");
    }
    (void)!::write(1, "canary", 6);
    return 0;
}
