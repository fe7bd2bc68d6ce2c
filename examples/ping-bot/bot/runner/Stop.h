#pragma once

#include "Session.h"

#include <dpp/dpp.h>

namespace runner {

// Ends a cluster's life as its outcome says: where no session is up and
// the bot ends, the process exits at once (DPP's shutdown would only wait
// on its tries to reconnect). Else a stop closes every session with 1000,
// all together, then DPP's shutdown runs within a bound; where it does
// not end in time, or cluster::start still runs, the process exits with
// the outcome's status, standard output flushed. Returns only where the
// cluster is shut down and another try may start.
void stopCluster(dpp::cluster& cluster, Session& session, const Outcome& outcome);

} // namespace runner
