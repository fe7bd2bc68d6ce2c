#pragma once

#include "../runner/SlashCommand.h"

#include <vector>

// Every command of the bot, as runBot registers and answers them.
std::vector<SlashCommand> botCommands();
