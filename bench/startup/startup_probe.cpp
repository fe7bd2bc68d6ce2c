// Starts a program many times and reports what one start costs in wall time
// (median and spread) and its peak resident memory.
//   startup_probe RUNS PROGRAM
// Prints one line: median_us p10_us p90_us peak_rss_kib
//
// Peak memory is read from the program's own VmHWM as it exits, with the
// program stopped under ptrace: wait4's ru_maxrss would also count the
// forked copy of this probe.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    std::exit(2);
}

double startOnceMicroseconds(char** argv, posix_spawn_file_actions_t* actions)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv, environ) != 0) {
        fail("posix_spawn");
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        fail("waitpid");
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

long peakResidentKib(char** argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0); // stopped at exec
    // ptrace takes its options and the signal to pass on as its pointer argument.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)); // NOLINT(performance-no-int-to-ptr)
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long peak = -1;
    while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(proc, line);) {
                if (line.rfind("VmHWM:", 0) == 0) {
                    peak = std::strtol(line.c_str() + 6, nullptr, 10);
                }
            }
        }
        const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
        ptrace(PTRACE_CONT, pid, nullptr,
               reinterpret_cast<void*>(static_cast<long>(signal))); // NOLINT(performance-no-int-to-ptr)
    }
    return peak;
}

double percentile(const std::vector<double>& sorted, double p)
{
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        (void)std::fputs("usage: startup_probe RUNS PROGRAM\n", stderr);
        return 2;
    }
    const int runs = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    if (runs < 1) {
        (void)std::fputs("startup_probe: RUNS must be a positive number\n", stderr);
        return 2;
    }
    char* program[] = {argv[2], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    for (int i = 0; i < runs / 10 + 1; ++i) { // warm the page cache and the loader's caches
        startOnceMicroseconds(program, &actions);
    }
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        times.push_back(startOnceMicroseconds(program, &actions));
    }
    std::sort(times.begin(), times.end());

    std::printf("%.1f %.1f %.1f %ld\n", percentile(times, 0.5), percentile(times, 0.1),
                percentile(times, 0.9), peakResidentKib(program));
}
