// A program that defines Token before DPP's header, so that Token is read
// before DPP's header start-up runs: the order that token_probe must
// refuse, linked with it in place of the program's own objects.
#include "../include/BotToken.h"
#include "../include/BotToken.cpp" // NOLINT(bugprone-suspicious-include)

#include <string>

std::string Token = loadBotToken();

#include <dpp/dpp.h>

int main()
{
    return 0;
}
