#pragma once

#include "Fleet.h"
#include "Session.h"

#include <dpp/dpp.h>

namespace runner {

// Ends the shards' life as its outcome says: where no session is up and
// the bot ends, the process exits at once (DPP's shutdown would only wait
// on its tries to reconnect). Else a stop closes every session with 1000,
// all together, then DPP's shutdown runs within a bound; where it does
// not end in time, or a cluster's start still runs, the process exits with
// the outcome's status, standard output flushed. Returns only where the
// clusters are shut down and another try may start.
void stopFleet(Fleet& fleet, Session& session, const Outcome& outcome);

} // namespace runner
