#pragma once

#include "CommandRegistration.h"
#include "Fleet.h"
#include "HealthCheck.h"
#include "Session.h"
#include "ShardSettings.h"

#include <dpp/dpp.h>

#include <string>

namespace runner {

// DPP's log, from warnings up and without the token: held back while
// starting, so that a failed start says why in one line; a close code
// that no reconnect mends ends the bot (4014 naming the privileged
// intents asked for); a lost connection is one line,
// and DPP's tries to get it back are counted, not shown.
void watchLog(dpp::cluster& cluster, Session& session, const std::string& token, uint32_t intents);

// Each shard's READY, on its own thread: the fleet's first cluster's
// starts the registration (process 0 alone: the commands are the
// application's) and the one-second timer; each lets the next shard of its
// bucket start; READY=1 once all of the process's shards are up. A resume,
// or a new session after op 9, is one line.
void watchSessions(dpp::cluster& cluster, Fleet& fleet, Session& session, const ShardSettings& shards,
                   CommandRegistration& registration, HealthCheck& health);

} // namespace runner
