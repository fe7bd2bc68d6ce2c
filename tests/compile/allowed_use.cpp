// What code outside Varnok may do: reach the one bot, use it as an IBot.
#include "include/Bot.h"
#include "include/Varnok.h"

void useTheBot()
{
    Varnok* bot = Varnok::getInstance();
    IBot* asBot = bot;
    asBot->test();
    IBot plain = *bot; // copying the IBot part is allowed: it holds nothing
    plain.test();
}
