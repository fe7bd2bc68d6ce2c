/*
 * Reports the bot's state to whoever runs it: lines on stderr, messages on systemd's notify
 * socket, and a health answer for probes. The notify functions for readiness, stopping and the
 * watchdog also update the atomics that reportsHealthy reads, so probes work without systemd too.
 * Lines and messages alike have the token cut out before they leave, once keepOutOfReports has
 * been given it.
 */
#include "ServiceManager.h"

#include "Timing.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Whether descriptor fd is the stream that JOURNAL_STREAM ("DEV:INODE")
// names: systemd sets it for a service whose output goes to the journal.
bool isJournal(int fd)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat status {};
    // The variable alone proves nothing, since a child inherits it even when its output is
    // redirected: the descriptor's own device and inode must match.
    if (stream == nullptr || ::fstat(fd, &status) != 0) {
        return false;
    }
    char* end = nullptr;
    const unsigned long long device = std::strtoull(stream, &end, 10);
    // "8:12345" is read as device 8 and inode 12345. A part without digits, or anything after the
    // inode, makes it no journal.
    if (end == stream || *end != ':') {
        return false;
    }
    const char* inodeText = end + 1;
    const unsigned long long inode = std::strtoull(inodeText, &end, 10);
    return end != inodeText && *end == '\0' && device == status.st_dev && inode == status.st_ino;
}

// Set once, before the threads that say lines start.
std::string secret;

void notify(const std::string& unchecked)
{
    const std::string state = runner::withoutToken(unchecked, secret);
    const char* path = std::getenv("NOTIFY_SOCKET");
    // Only a file path or an abstract name ("@...") is taken; without one, as outside systemd,
    // nothing is sent.
    if (path == nullptr || (path[0] != '/' && path[0] != '@')) {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is later passed with exactly this length, because in an abstract name every
    // counted byte is part of the name, trailing zeros included.
    const std::size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@') {
        address.sun_path[0] = '\0'; // an abstract socket
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    // A manager that does not listen is no failure of the bot's.
    static_cast<void>(::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                               reinterpret_cast<sockaddr*>(&address),
                               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length)));
    ::close(fd);
}

// What a health probe is told: written as the bot tells the service
// manager, read from the probe's thread, which may outlive main.
std::atomic<bool> isReady{false};
std::atomic<bool> isStopping{false};
std::atomic<long long> lastHealthyMs{0};

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string runner::withoutToken(std::string text, const std::string& token)
{
    // The check for an empty token is needed: an empty string is found at every position, and the
    // loop would not end.
    for (auto at = text.find(token); !token.empty() && at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), "<token>");
    }
    return text;
}

void keepOutOfReports(const std::string& token)
{
    secret = token;
}

bool reportsHealthy()
{
    const long long healthyForMs = std::chrono::milliseconds(runner::healthyFor).count();
    // Three conditions: ready once, not stopping, and a sign of life within healthyFor. A loop
    // that hangs stops renewing lastHealthyMs, and the answer turns false by itself.
    return isReady && !isStopping && nowMs() - lastHealthyMs <= healthyForMs;
}

void say(int priority, const std::string& line)
{
    // Decided at the first line and kept. In the journal a line starts with its priority, "<3>"
    // for LOG_ERR, which journald takes as its level; elsewhere the prefix is left out.
    static const bool journal = isJournal(STDERR_FILENO);
    static std::mutex lock;
    const std::string text = (journal ? "<" + std::to_string(priority) + ">" : std::string()) +
                             BOT_PROGRAM_NAME ": " + runner::withoutToken(line, secret) + "\n";
    // The text is built beforehand and written in one call under the lock, so lines from different
    // threads do not mix.
    const std::lock_guard<std::mutex> hold(lock);
    // Nowhere left to report a failed report.
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
}

void endJournalLineOfOutput()
{
    if (isJournal(STDOUT_FILENO)) {
        static_cast<void>(std::fputc('\n', stdout));
        static_cast<void>(std::fflush(stdout));
    }
}

void notifyReady(const std::string& status)
{
    // Set before isReady, so that a probe that sees ready does not measure against the initial 0.
    lastHealthyMs = nowMs();
    isReady = true;
    notify("READY=1\nSTATUS=" + status);
}

void notifyStatus(const std::string& status)
{
    notify("STATUS=" + status);
}

void notifyStarting(const std::string& status, unsigned moreSeconds)
{
    // 30 s become 30000000 µs. The ULL makes the product 64 bits wide: 5000 s would not fit in 32.
    notify("EXTEND_TIMEOUT_USEC=" + std::to_string(moreSeconds * 1000000ULL) + "\nSTATUS=" + status);
}

void notifyStopping()
{
    isStopping = true;
    notify("STOPPING=1\nSTATUS=stopping");
}

void notifyWatchdog()
{
    // Comes before the watchdog checks, so the health answer is renewed even where systemd asks
    // for no watchdog.
    lastHealthyMs = nowMs();
    static const long long periodUs = [] {
        const char* pid = std::getenv("WATCHDOG_PID");
        const char* usec = std::getenv("WATCHDOG_USEC");
        // WATCHDOG_PID names the process meant; a child that inherited the variables gets 0 and
        // sends nothing.
        if (usec == nullptr || (pid != nullptr && std::strtoll(pid, nullptr, 10) != ::getpid())) {
            return 0LL;
        }
        return std::strtoll(usec, nullptr, 10);
    }();
    if (periodUs <= 0) {
        return;
    }
    static std::mutex lock;
    static std::chrono::steady_clock::time_point last{};
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> hold(lock);
        // At most one message per half period: with 30000000 µs, calls within 15 s of the last
        // message send nothing. The first call finds last at its initial value and sends at once.
        if (last != std::chrono::steady_clock::time_point{} &&
            now - last < std::chrono::microseconds(periodUs / 2)) {
            return;
        }
        // Claimed under the lock before sending, so two threads do not both send for the same half
        // period.
        last = now;
    }
    notify("WATCHDOG=1");
}
