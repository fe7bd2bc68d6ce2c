/*
 * Turns environment settings into a public key plus a port or an inherited socket, or into one
 * line that says what is wrong. The socket is looked for first, since having one makes the port
 * unnecessary; the key is parsed next and the port last. The settings are filled in only after
 * every check has passed, so an empty return with empty settings means that no endpoint was asked
 * for.
 */
#include "EndpointSettings.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace http {

namespace {

constexpr int firstPassedFd = 3; // SD_LISTEN_FDS_START

// An unset variable and one set to nothing both come back empty, so callers treat them alike.
std::string valueOf(const std::function<const char*(const char*)>& lookup, const char* name)
{
    const char* value = lookup(name);
    return value != nullptr ? value : "";
}

// Keeps out what strtol and strtoul would let through, such as "-1", " 80" or "80x".
bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The socket systemd passed to this process, if any: LISTEN_PID names it.
std::string passedSocket(const std::function<const char*(const char*)>& lookup, int& fd)
{
    const std::string pid = valueOf(lookup, "LISTEN_PID");
    const std::string count = valueOf(lookup, "LISTEN_FDS");
    // The variables can be inherited from a process they were meant for, so another pid counts as
    // no socket, not as an error, and fd keeps the caller's -1.
    if (count.empty() || !allDigits(pid) || std::strtol(pid.c_str(), nullptr, 10) != ::getpid()) {
        return {};
    }
    if (count != "1") {
        return "LISTEN_FDS is '" + count + "': pass the bot one socket, for its interactions";
    }
    int accepting = 0;
    int type = 0;
    socklen_t size = sizeof accepting;
    socklen_t typeSize = sizeof type;
    // SO_ACCEPTCONN tells a listening socket from a connected one; on a descriptor that is closed
    // or no socket, getsockopt itself fails.
    if (::getsockopt(firstPassedFd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || accepting == 0 ||
        ::getsockopt(firstPassedFd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM) {
        return "LISTEN_FDS: the socket passed is not a listening TCP socket (ListenStream= in the .socket "
               "unit)";
    }
    fd = firstPassedFd;
    return {};
}

} // namespace

std::string readEndpointSettings(const std::function<const char*(const char*)>& lookup,
                                 std::optional<EndpointSettings>& settings)
{
    settings.reset();
    const std::string key = valueOf(lookup, "DISCORD_PUBLIC_KEY");
    const std::string port = valueOf(lookup, "INTERACTIONS_PORT");
    int fd = -1;
    if (std::string wrong = passedSocket(lookup, fd); !wrong.empty()) {
        return wrong;
    }
    if (key.empty() && port.empty() && fd < 0) {
        return {};
    }
    if (key.empty()) {
        return port.empty()
                   ? "a socket was passed for interactions, but DISCORD_PUBLIC_KEY is unset: give the "
                     "application's public key (General Information in the Developer Portal)"
                   : "INTERACTIONS_PORT is set, but DISCORD_PUBLIC_KEY is not: give the application's "
                     "public key (General Information in the Developer Portal)";
    }
    const std::optional<InteractionSignature> signature = InteractionSignature::fromHex(key);
    if (!signature) {
        return "DISCORD_PUBLIC_KEY is not an Ed25519 public key: give the 64 hex digits that the Developer "
               "Portal shows";
    }
    unsigned long number = 0;
    if (fd < 0) {
        if (port.empty()) {
            return "DISCORD_PUBLIC_KEY is set, but INTERACTIONS_PORT is not: give the TCP port to answer "
                   "interactions on";
        }
        // Text that is not a number, or is longer than five digits, becomes 0 and fails the range
        // check below, as "65536" does by its value.
        number = allDigits(port) && port.size() <= 5 ? std::strtoul(port.c_str(), nullptr, 10) : 0;
        if (number < 1 || number > 65535) {
            return "INTERACTIONS_PORT is '" + port + "': give a TCP port, 1 to 65535";
        }
    }
    // With a passed socket the port stays 0, whatever INTERACTIONS_PORT holds; without one, fd is
    // still -1.
    settings = EndpointSettings{*signature, static_cast<uint16_t>(number), fd};
    return {};
}

} // namespace http
