/*
 * Builds a module of one command, without options, whose handler replies with fixed text.
 */
#include "Ping.h"

Module pingModule()
{
    return {{{"ping", "Checks that the bot answers",
              [](Interaction& interaction) { interaction.reply("Pong!"); }}}};
}
