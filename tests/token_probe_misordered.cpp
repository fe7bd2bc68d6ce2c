// A program whose Token is read before DPP's header start-up runs: the
// order that token_probe must refuse, linked with it in place of the
// program's own objects. A variable defined before an inline one, as DPP's
// header start-up is, may still be initialised after it, so the order is
// made certain with init_priority, which goes before all else.
#include "../include/BotToken.h"
#include "../include/BotToken.cpp" // NOLINT(bugprone-suspicious-include)

#include <dpp/dpp.h>

#include <string>

std::string Token __attribute__((init_priority(101))) = loadBotToken();

int main()
{
    return 0;
}
