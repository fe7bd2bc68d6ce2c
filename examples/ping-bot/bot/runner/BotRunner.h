#pragma once

#include "Module.h"

#include <cstdint>
#include <string>
#include <vector>

// Connects to Discord as the bot whose token is given, registers the
// modules' commands and routes every interaction and event to the module
// that handles it (Module.h) until SIGTERM or SIGINT, then closes the
// gateway and returns 0. Interactions need no gateway intents, and the
// modules' events ask for theirs; intents adds others (a privileged
// dpp::i_message_content, say).
//
// A start that fails returns 1, having said why in one line on standard
// error (Discord out of reach, a peer's certificate refused, no READY
// within a bound), or EX_CONFIG (78), for what no restart mends: no token
// or a malformed one, a token Discord refuses (401, close 4004), shards or
// intents it refuses (4010-4014), or commands it refuses. Once connected,
// a dead connection is dropped and resumed, and a connection lost is
// reconnected, each said in one line; a permanent refusal ends it with
// EX_CONFIG too. It tells a service manager over the notify protocol:
// READY=1 once connected, its state as STATUS=, STOPPING=1, and WATCHDOG=1
// while the gateway is healthy. DPP's own log goes to standard error from
// warnings up, without the token.
//
// Call it from main, never during static initialisation: a dpp::cluster
// starts its threads as it is constructed. A stop that DPP cannot finish
// within a bound (while it is still starting, or in an outage), or that
// one of DPP's threads ends with an exception (a write to a connection
// Discord closed), ends the process itself, with standard output flushed
// and the same exit status.
int runBot(const std::string& token, const std::vector<Module>& modules, uint32_t intents = 0);
