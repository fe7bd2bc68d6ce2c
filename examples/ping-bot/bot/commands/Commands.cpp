#include "Commands.h"

#include "Ping.h"
#include "Roll.h"

// A command is a module of its own in this folder, which the build finds,
// and its line here.
std::vector<SlashCommand> botCommands()
{
    return {
        pingCommand(),
        rollCommand(),
    };
}
