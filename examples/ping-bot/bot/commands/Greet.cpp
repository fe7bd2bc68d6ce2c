/*
 * Builds a user-menu command that replies with a mention of its target; the description stays
 * empty, as Discord allows none there.
 */
#include "Greet.h"

#include <string>

Module greetModule()
{
    return {{{"Greet",
              "",
              [](Interaction& interaction) {
                  interaction.reply("Hello, <@" + interaction.target().str() + ">!");
              },
              {},
              Command::OnUser}}};
}
