#pragma once

#include "InteractionSignature.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace http {

// Where Discord posts interactions: the application's public key, and a
// TCP port or the listening socket that systemd passed (fd 3).
struct EndpointSettings {
    InteractionSignature key;
    uint16_t port = 0;
    int listenFd = -1;
};

// Reads DISCORD_PUBLIC_KEY, INTERACTIONS_PORT and systemd's LISTEN_PID and
// LISTEN_FDS through lookup (getenv's contract). Neither setting: "" and
// no settings. Returns the one line that says what is wrong: a key that
// is not 64 hex digits, a port that is not one, or one without the other.
std::string readEndpointSettings(const std::function<const char*(const char*)>& lookup,
                                 std::optional<EndpointSettings>& settings);

} // namespace http
