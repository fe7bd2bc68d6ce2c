#pragma once

#include "../runner/Module.h"

// A message that mentions the bot is answered in its channel: a gateway
// event, which asks for GUILD_MESSAGES and DIRECT_MESSAGES (a mention's
// content needs no MESSAGE_CONTENT).
Module greeterModule();
