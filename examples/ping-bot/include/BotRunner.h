#pragma once

#include "SlashCommand.h"

#include <string>
#include <vector>

// Connects to Discord as the bot whose token is given, registers commands
// and answers them until SIGTERM or SIGINT, then closes the gateway and
// returns 0. A start that fails (no token, Discord out of reach, a peer's
// certificate refused, no READY within a bound) returns 1, having said why
// in one line on standard error. DPP's own log goes to standard error from
// warnings up, without the token.
//
// Call it from main, never during static initialisation: a dpp::cluster
// starts its threads as it is constructed. A stop that comes while DPP is
// still starting cannot wait for it: runBot then ends the process itself,
// with standard output flushed and the same exit status.
int runBot(const std::string& token, const std::vector<SlashCommand>& commands);
