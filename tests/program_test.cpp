// Runs the built program the way users and service managers start it, with
// standard streams of every kind, and checks the bytes, standard error and
// the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if !defined(BOT_PROGRAM) || !defined(BOT_PROGRAM_NAME) || !defined(BOT_TOKEN_PROBE) ||                      \
    !defined(BOT_TOKEN_PROBE_MISORDERED)
#error                                                                                                       \
    "BOT_PROGRAM and the probes must name the programs under test, BOT_PROGRAM_NAME what the program calls itself"
#endif
#ifndef BOT_MANUAL_PAGE
#error "BOT_MANUAL_PAGE must name the manual page's source"
#endif

namespace {

const std::string workingMessage("\xEC\x9E\x91\xEB\x8F\x99\xED\x95\xA8", 9);

enum class Input { Closed, Empty, HeldOpenPipe, Terminal };
enum class Output { File, Pipe, Terminal, Closed, Full, ReaderGone, ReaderGoneSigpipeIgnored };
enum class TokenFrom { Nowhere, EmptyVariable, Variable, File };
enum class Outcome { Works, WriteError, KilledBySigpipe };

struct Case {
    const char* name;
    std::vector<std::string> args;
    Input input;
    Output output;
    TokenFrom token;
    std::vector<std::string> locale;
    Outcome outcome;
    const char* reason; // strerror text after "NAME: write error: "
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

struct Result {
    std::string out;
    std::string err;
    int status = 0;
    bool timedOut = false;
};

// A token of the usual shape, made fresh so that no source holds one.
std::string makeToken()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string token;
    for (int length : {24, 6, 38}) {
        if (!token.empty()) {
            token += '.';
        }
        for (int i = 0; i < length; ++i) {
            token += alphabet[pick(random)];
        }
    }
    return token;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::string scratchFile(const char* name)
{
    return ::testing::TempDir() + "program-test-" + std::to_string(::getpid()) + "-" + name;
}

// Opens a pseudo-terminal; returns the master and sets slavePath.
int openTerminal(std::string& slavePath)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        return -1;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    slavePath = ::ptsname(master);
    return master;
}

// The variable that hands the program its token on each channel.
const char* variableOf(TokenFrom from)
{
    switch (from) {
    case TokenFrom::Nowhere: break;
    case TokenFrom::EmptyVariable:
    case TokenFrom::Variable: return "DISCORD_TOKEN";
    case TokenFrom::File: return "DISCORD_TOKEN_FILE";
    }
    return nullptr;
}

Result run(const char* program, const Case& c, const std::string& token)
{
    std::vector<std::string> env = c.locale;
    std::string tokenFile;
    switch (c.token) {
    case TokenFrom::Nowhere: break;
    case TokenFrom::EmptyVariable: env.push_back(std::string(variableOf(c.token)) + "="); break;
    case TokenFrom::Variable: env.push_back(std::string(variableOf(c.token)) + "=" + token); break;
    case TokenFrom::File:
        tokenFile = scratchFile("token");
        {
            const int fd = ::open(tokenFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const std::string line = token + "\n";
            EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            ::close(fd);
        }
        env.push_back(std::string(variableOf(c.token)) + "=" + tokenFile);
        break;
    }

    const std::string errPath = scratchFile("stderr");
    const int errFd = ::open(errPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    int inFd = -1;    // what the child gets as standard input, -1 for closed
    int inKeep = -1;  // the parent's end, held open until the child is gone
    int outFd = -1;   // what the child gets as standard output, -1 for closed
    int outRead = -1; // where the parent reads the child's standard output
    std::string outPath;
    std::string terminal;
    int pipeFds[2];

    switch (c.input) {
    case Input::Closed: break;
    case Input::Empty: inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); break;
    case Input::HeldOpenPipe:
        EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        inFd = pipeFds[0];
        inKeep = pipeFds[1];
        break;
    case Input::Terminal:
        inKeep = openTerminal(terminal);
        inFd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        break;
    }

    switch (c.output) {
    case Output::File:
        outPath = scratchFile("stdout");
        outFd = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        break;
    case Output::Pipe:
    case Output::ReaderGone:
    case Output::ReaderGoneSigpipeIgnored:
        EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        outRead = pipeFds[0];
        outFd = pipeFds[1];
        if (c.output != Output::Pipe) {
            ::close(outRead);
            outRead = -1;
        }
        break;
    case Output::Terminal:
        outRead = openTerminal(terminal);
        outFd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        break;
    case Output::Closed: break;
    case Output::Full: outFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC); break;
    }

    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : c.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (inFd >= 0) {
            ::dup2(inFd, 0);
        } else {
            ::close(0);
        }
        if (outFd >= 0) {
            ::dup2(outFd, 1);
        } else {
            ::close(1);
        }
        ::dup2(errFd, 2);
        (void)std::signal(SIGPIPE, c.output == Output::ReaderGoneSigpipeIgnored ? SIG_IGN : SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    // Only the child may hold these, or a pipe or terminal would never end.
    for (int fd : {inFd, outFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    Result result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &result.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &result.status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    if (!outPath.empty()) {
        const int fd = ::open(outPath.c_str(), O_RDONLY | O_CLOEXEC);
        result.out = readAll(fd);
        ::close(fd);
        ::unlink(outPath.c_str());
    } else if (outRead >= 0) {
        result.out = readAll(outRead); // a terminal's master ends with EIO
        ::close(outRead);
    }
    if (inKeep >= 0) {
        ::close(inKeep);
    }
    ::lseek(errFd, 0, SEEK_SET);
    result.err = readAll(errFd);
    ::close(errFd);
    ::unlink(errPath.c_str());
    if (!tokenFile.empty()) {
        ::unlink(tokenFile.c_str());
    }
    return result;
}

class Program : public ::testing::TestWithParam<Case>
{};

TEST_P(Program, WritesTheMessageOrSaysWhyItCouldNot)
{
    const Case& c = GetParam();
    const std::string token = makeToken();
    const Result result = run(BOT_PROGRAM, c, token);

    ASSERT_FALSE(result.timedOut) << "the program waited for something";
    switch (c.outcome) {
    case Outcome::Works:
        EXPECT_EQ(result.out, workingMessage);
        EXPECT_EQ(result.err, "");
        ASSERT_TRUE(WIFEXITED(result.status)) << "wait status " << result.status;
        EXPECT_EQ(WEXITSTATUS(result.status), 0);
        break;
    case Outcome::WriteError:
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(BOT_PROGRAM_NAME ": write error: ") + c.reason + "\n");
        ASSERT_TRUE(WIFEXITED(result.status)) << "wait status " << result.status;
        EXPECT_EQ(WEXITSTATUS(result.status), 1);
        break;
    case Outcome::KilledBySigpipe:
        EXPECT_EQ(result.err, "");
        ASSERT_TRUE(WIFSIGNALED(result.status)) << "wait status " << result.status;
        EXPECT_EQ(WTERMSIG(result.status), SIGPIPE);
        break;
    }
    EXPECT_EQ(result.out.find(token), std::string::npos) << "the token reached standard output";
    EXPECT_EQ(result.err.find(token), std::string::npos) << "the token reached standard error";
}

const std::vector<std::string> cLocale{"LC_ALL=C"};

// One condition a row: arguments, standard input, standard output, where the
// token comes from, environment, and what must happen.
// clang-format off
const std::vector<Case> conditions{
        Case{"NoArguments",                    {},                                  Input::Empty,        Output::File,                     TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"SomeArguments",                  {"--help", "-v", "run"},             Input::Empty,        Output::File,                     TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"OddArguments",                   {"", "--", "-", "\xff\xfe", "$(id)"},  Input::Empty,        Output::File,                     TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"StdinClosed",                    {},                                  Input::Closed,       Output::File,                     TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"StdinPipeHeldOpen",              {},                                  Input::HeldOpenPipe, Output::File,                     TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"StdinTerminal",                  {},                                  Input::Terminal,     Output::File,                     TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"StdoutPipe",                     {},                                  Input::Empty,        Output::Pipe,                     TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"StdoutTerminal",                 {},                                  Input::Empty,        Output::Terminal,                 TokenFrom::Nowhere,       cLocale,                       Outcome::Works,           ""},
        Case{"StdoutClosed",                   {},                                  Input::Empty,        Output::Closed,                   TokenFrom::Nowhere,       cLocale,                       Outcome::WriteError,      "Bad file descriptor"},
        Case{"StdoutFull",                     {},                                  Input::Empty,        Output::Full,                     TokenFrom::Nowhere,       cLocale,                       Outcome::WriteError,      "No space left on device"},
        Case{"StdoutReaderGone",               {},                                  Input::Empty,        Output::ReaderGone,               TokenFrom::Nowhere,       cLocale,                       Outcome::KilledBySigpipe, ""},
        Case{"StdoutReaderGoneSigpipeIgnored", {},                                  Input::Empty,        Output::ReaderGoneSigpipeIgnored, TokenFrom::Nowhere,       cLocale,                       Outcome::WriteError,      "Broken pipe"},
        Case{"NoLocaleSet",                    {},                                  Input::Empty,        Output::File,                     TokenFrom::Nowhere,       {},                            Outcome::Works,           ""},
        Case{"LocaleUtf8",                     {},                                  Input::Empty,        Output::Pipe,                     TokenFrom::Nowhere,       {"LC_ALL=C.UTF-8"},            Outcome::Works,           ""},
        Case{"LocaleKoreanEucKr",              {},                                  Input::Empty,        Output::Pipe,                     TokenFrom::Nowhere,       {"LANG=ko_KR.EUC-KR"},         Outcome::Works,           ""},
        Case{"LocaleTurkishStdoutClosed",      {},                                  Input::Empty,        Output::Closed,                   TokenFrom::Nowhere,       {"LC_ALL=tr_TR.UTF-8"},        Outcome::WriteError,      "Bad file descriptor"},
        Case{"TokenEmpty",                     {},                                  Input::Empty,        Output::File,                     TokenFrom::EmptyVariable, cLocale,                       Outcome::Works,           ""},
        Case{"TokenInEnvironment",             {},                                  Input::Empty,        Output::File,                     TokenFrom::Variable,      cLocale,                       Outcome::Works,           ""},
        Case{"TokenFromFile",                  {},                                  Input::Empty,        Output::Pipe,                     TokenFrom::File,          cLocale,                       Outcome::Works,           ""},
        Case{"TokenFromFileToTerminal",        {},                                  Input::Terminal,     Output::Terminal,                 TokenFrom::File,          cLocale,                       Outcome::Works,           ""},
        // The token file is opened while descriptor 1 is free; it must not stay there for the message to land in.
        Case{"TokenFromFileStdoutClosed",      {},                                  Input::Closed,       Output::Closed,                   TokenFrom::File,          cLocale,                       Outcome::WriteError,      "Bad file descriptor"},
        Case{"TokenInEnvironmentStdoutFull",   {},                                  Input::Empty,        Output::Full,                     TokenFrom::Variable,      cLocale,                       Outcome::WriteError,      "No space left on device"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Conditions, Program, ::testing::ValuesIn(conditions),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// What the program holds in Token when its main starts, from each channel.
const struct {
    TokenFrom from;
    bool holdsTheToken;
} channels[] = {
    {TokenFrom::Nowhere, false},
    {TokenFrom::EmptyVariable, false},
    {TokenFrom::Variable, true},
    {TokenFrom::File, true},
};

TEST(ProgramToken, IsTheDeploymentsTokenBeforeMainStarts)
{
    for (const auto& channel : channels) {
        const Case c{"", {}, Input::Empty, Output::Pipe, channel.from, cLocale, Outcome::Works, ""};
        const std::string token = makeToken();
        const Result result = run(BOT_TOKEN_PROBE, c, token);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.out, channel.holdsTheToken ? token : "")
            << "channel " << static_cast<int>(channel.from);
        EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
            << "wait status " << result.status;
    }
}

// The probe can fail: over a program that reads Token before DPP's header
// start-up, it says so, though the token itself arrived.
TEST(ProgramToken, ProbeRefusesTokenReadBeforeDpp)
{
    const Case c{"", {}, Input::Empty, Output::Pipe, TokenFrom::Variable, cLocale, Outcome::Works, ""};
    const Result result = run(BOT_TOKEN_PROBE_MISORDERED, c, makeToken());
    ASSERT_FALSE(result.timedOut);
    EXPECT_TRUE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 3)
        << "wait status " << result.status;
    EXPECT_NE(result.err.find("Token was read before DPP's header start-up ran"), std::string::npos)
        << result.err;
}

// The items of each section of a manual page's source: the word after ".B"
// on the line that follows ".TP".
std::map<std::string, std::set<std::string>> pageItems(const std::string& path)
{
    std::ifstream page(path);
    EXPECT_TRUE(page) << "cannot read " << path;
    std::map<std::string, std::set<std::string>> items;
    std::string section;
    std::string previous;
    for (std::string line; std::getline(page, line); previous = line) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            section.erase(std::remove(section.begin(), section.end(), '"'), section.end());
        } else if (previous == ".TP" && line.rfind(".B ", 0) == 0) {
            std::istringstream words(line.substr(3));
            std::string word;
            words >> word;
            items[section].insert(word);
        }
    }
    return items;
}

template <typename Set>
std::string listed(const Set& set)
{
    std::string text;
    for (const auto& item : set) {
        text += (text.empty() ? "" : " ") + item;
    }
    return "'" + text + "'";
}

// The page lists the exit statuses that the program gives over every
// condition above, and the variables that handed it its token. Another page
// can be named in BOT_MANUAL_PAGE (the check's canaries do).
TEST(ManualPage, ListsWhatTheProgramDoes)
{
    const char* other = std::getenv("BOT_MANUAL_PAGE");
    auto items = pageItems(other != nullptr ? other : BOT_MANUAL_PAGE);

    std::set<std::string> statuses;
    for (const Case& c : conditions) {
        const Result result = run(BOT_PROGRAM, c, makeToken());
        if (WIFEXITED(result.status)) {
            statuses.insert(std::to_string(WEXITSTATUS(result.status)));
        }
    }
    EXPECT_EQ(items["EXIT STATUS"], statuses)
        << "EXIT STATUS lists " << listed(items["EXIT STATUS"]) << ", the program gave " << listed(statuses);

    std::set<std::string> variables;
    for (const auto& channel : channels) {
        if (channel.holdsTheToken) {
            variables.insert(variableOf(channel.from));
        }
    }
    EXPECT_EQ(items["ENVIRONMENT"], variables) << "ENVIRONMENT names " << listed(items["ENVIRONMENT"])
                                               << ", the token came from " << listed(variables);
}

} // namespace
