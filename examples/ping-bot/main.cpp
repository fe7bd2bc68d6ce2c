#include <dpp/dpp.h>

// The program is one translation unit: its sources are compiled in here.
#include "include/Bot.h"
#include "include/Bot.cpp" // NOLINT(bugprone-suspicious-include)
#include "include/BotToken.h"
#include "include/BotToken.cpp" // NOLINT(bugprone-suspicious-include)
#include "include/Varnok.h"

#include <cstdio>
#include <iostream>
#include <string>

// The bot account's credential. It is written nowhere.
std::string Token = loadBotToken();

// The bot's own headers, under bot/, go here. Their sources are compiled
// apart, listed beside main.cpp in CMakeLists.txt, and get Token from main.
#include "bot/commands/Commands.h"
#include "bot/runner/BotRunner.h"

int main()
{
    Varnok::getInstance();

    IBot bot;
    bot.test();

    // A self-test whose report was lost must not claim success.
    std::cout.flush();
    if (!std::cout) {
        std::perror(BOT_PROGRAM_NAME ": write error");
        return 1;
    }
    return runBot(Token, botModules());
}
