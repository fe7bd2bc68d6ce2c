/*
 * Keeps lock keys in Redis through which processes agree on who may use an IDENTIFY bucket. take
 * sets all its keys or none, with this object's owner value and an expiry; release changes the
 * expiry of those that still carry that value. Both go through command, which connects when
 * needed, sends one request and reads one line. The socket and the held keys have no mutex, so
 * calls on one object must not overlap.
 */
#include "IdentifyLock.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

namespace {

// All the keys or none, so that two processes that each need two
// buckets cannot each hold one and wait on the other.
const char* const takeScript = R"(
for _, key in ipairs(KEYS) do
    if redis.call('EXISTS', key) == 1 then return 0 end
end
for _, key in ipairs(KEYS) do
    redis.call('SET', key, ARGV[1], 'PX', ARGV[2])
end
return 1)";

// Only the keys still this process's: one that lapsed may be another's.
const char* const releaseScript = R"(
for _, key in ipairs(KEYS) do
    if redis.call('GET', key) == ARGV[1] then redis.call('PEXPIRE', key, ARGV[2]) end
end
return 1)";

// Redis answers within this, or it counts as out of reach.
constexpr int answerSeconds = 5;

std::string randomOwner()
{
    // A pid may repeat on another machine or in another container, so random numbers follow it.
    std::random_device random;
    return std::to_string(::getpid()) + "-" + std::to_string(random()) + std::to_string(random());
}

} // namespace

// address is built from the members, since the parameters have been moved from by then.
IdentifyLock::IdentifyLock(std::string redisHost, std::string redisPort, std::string keyPrefix)
    : host(std::move(redisHost)), port(std::move(redisPort)), prefix(std::move(keyPrefix)),
      address(host + ":" + port), owner(randomOwner())
{}

// Closes the socket only: keys still held stay in Redis until they expire.
IdentifyLock::~IdentifyLock()
{
    disconnect();
}

void IdentifyLock::connect()
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
        throw std::runtime_error(std::string("cannot resolve ") + host + ": " + ::gai_strerror(failed));
    }
    // Stays so only if the list is empty; otherwise the last address that failed gives the reason.
    std::string why = "no address";
    for (addrinfo* at = found; at != nullptr && socketFd < 0; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        // Set before connect, as on Linux the send timeout bounds that too. It counts for each
        // address, so a host with several can take a multiple of it.
        const timeval wait{answerSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
            socketFd = fd;
        } else {
            why = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (socketFd < 0) {
        throw std::runtime_error("cannot connect: " + why);
    }
}

void IdentifyLock::disconnect()
{
    if (socketFd >= 0) {
        ::close(socketFd);
        // Marks that there is no connection: the next command makes a new one, and another
        // disconnect does nothing.
        socketFd = -1;
    }
}

// One command, as a RESP array of bulk strings; the answer's first line,
// or its bulk string. A connection that fails is dropped, to be made
// again by the next command.
std::string IdentifyLock::command(const std::vector<std::string>& words)
{
    if (socketFd < 0) {
        connect();
    }
    // GET and a, as two words, become *2, $3, GET, $1, a, each ended by CRLF. The lengths let a
    // script with line breaks of its own pass unescaped.
    std::string request = "*" + std::to_string(words.size()) + "\r\n";
    for (const std::string& word : words) {
        request += "$" + std::to_string(word.size()) + "\r\n" + word + "\r\n";
    }
    // Drops the connection because a late or half-read answer would otherwise be taken for the
    // next command's.
    const auto fail = [this](const std::string& why) {
        disconnect();
        throw std::runtime_error(why);
    };
    for (size_t sent = 0; sent < request.size();) {
        // send may take only part of the request, hence the loop. MSG_NOSIGNAL makes a closed
        // connection an error here, where SIGPIPE would end the process.
        const ssize_t wrote = ::send(socketFd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) {
            fail(std::string("cannot send: ") + std::strerror(errno));
        }
        sent += static_cast<size_t>(wrote);
    }
    std::string line;
    // Byte by byte, so that nothing beyond the CRLF is consumed. Only one line is read, which fits
    // the integers that both scripts return.
    for (char byte = 0; line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0;) {
        const ssize_t got = ::recv(socketFd, &byte, 1, 0);
        if (got <= 0) {
            fail(got == 0 ? "Redis closed the connection"
                          : std::string("no answer: ") + std::strerror(errno));
        }
        line += byte;
        if (line.size() > 4096) {
            fail("an answer that is not Redis's");
        }
    }
    line.resize(line.size() - 2);
    if (line.empty() || line[0] == '-') {
        fail("Redis refused it: " + line.substr(line.empty() ? 0 : 1));
    }
    return line;
}

bool IdentifyLock::take(const std::vector<uint32_t>& buckets, uint32_t maxConcurrency, uint32_t lifetimeMs)
{
    std::vector<std::string> keys;
    keys.reserve(buckets.size());
    for (const uint32_t bucket : buckets) {
        // With the prefix bot, a max_concurrency of 16 and bucket 3, the key is bot:identify:16:3.
        // Processes block each other only if they use the same prefix and max_concurrency.
        keys.push_back(prefix + ":identify:" + std::to_string(maxConcurrency) + ":" + std::to_string(bucket));
    }
    // EVAL takes the number of keys, the keys, then the arguments: the owner is ARGV[1], the
    // lifetime ARGV[2]. Redis runs a script as one step, so no other process can come between its
    // check and its SETs.
    std::vector<std::string> words{"EVAL", takeScript, std::to_string(keys.size())};
    words.insert(words.end(), keys.begin(), keys.end());
    words.push_back(owner);
    words.push_back(std::to_string(lifetimeMs));
    const std::string answer = command(words);
    if (answer != ":1" && answer != ":0") {
        disconnect();
        throw std::runtime_error("an answer that is not Redis's: " + answer.substr(0, 40));
    }
    // A refusal leaves held as it was. The script asks only whether a key exists, so taking one's
    // own keys again before they lapse gives false too.
    if (answer == ":1") {
        held = keys;
    }
    return answer == ":1";
}

void IdentifyLock::release(uint32_t afterMs)
{
    if (held.empty()) {
        return;
    }
    std::vector<std::string> words{"EVAL", releaseScript, std::to_string(held.size())};
    words.insert(words.end(), held.begin(), held.end());
    words.push_back(owner);
    words.push_back(std::to_string(afterMs));
    // Emptied before the command: should that throw, a second release does nothing, and the keys
    // go when their lifetime from take ends.
    held.clear();
    command(words);
}
