#include <dpp/dpp.h>

// The program is one translation unit: its sources are compiled in here.
#include "include/Bot.h"
#include "include/Bot.cpp" // NOLINT(bugprone-suspicious-include)
#include "include/BotToken.h"
#include "include/BotToken.cpp" // NOLINT(bugprone-suspicious-include)
#include "include/Varnok.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

// The bot account's credential. It is written nowhere.
std::string Token = loadBotToken();

int main()
{
    Varnok::getInstance();

    IBot bot;
    bot.test();

    // A self-test whose report was lost must not claim success.
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        const char* why = errno != 0 ? std::strerror(errno) : "unknown error";
        // Nothing is left to tell if standard error fails as well.
        (void)std::fprintf(stderr, "varnok: write error: %s\n", why);
        return 1;
    }
    return 0;
}
