#pragma once

#include "../runner/Module.h"

#include <vector>

// Every module of the bot, as runBot registers and routes to them.
std::vector<Module> botModules();
