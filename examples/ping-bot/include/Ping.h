#pragma once

#include "SlashCommand.h"

// /ping: answers "Pong!".
SlashCommand pingCommand();
