#pragma once

#include <cstddef>
#include <string>

// Far above any bot token (about 70 bytes) and what secret stores hand over.
constexpr std::size_t maxTokenFileSize = 64 * 1024;

// The bot token as the deployment hands it over, or "" when it hands over
// none:
//  - DISCORD_TOKEN, when set, is the token exactly, even when empty;
//  - otherwise DISCORD_TOKEN_FILE names a regular file of at most
//    maxTokenFileSize bytes that holds it, as systemd credentials and
//    container secrets do; one trailing "\n" or "\r\n" is not part of it.
// Nothing is reported: whether the token is usable is for whoever uses it.
// noexcept: it runs in static initialisation, where an escaping exception
// ends the process anyway; saying so spares the program the unwinder.
std::string loadBotToken() noexcept;
