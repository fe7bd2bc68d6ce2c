#pragma once

#include "../runner/SlashCommand.h"

// /ping: answers "Pong!".
SlashCommand pingCommand();
