#pragma once

#include "IdentifyLock.h"
#include "Session.h"
#include "ShardSettings.h"

#include <dpp/dpp.h>

#include <csignal>
#include <optional>

namespace runner {

// Before the cluster identifies: where Discord answers GET /gateway/bot,
// its budget of session starts checked against this process's own
// shards, waited for where it resets in time to cover them; then, where
// processes share the shards, the keys of this process's buckets taken in
// the identify lock (waited for while another holds one). Where Discord
// gives no answer, DPP's own start finds out why and says it; a refused
// certificate ends the start here. An outcome ends the start; none lets
// it go on. Where Discord answered, plan holds the bot's shards and its
// max_concurrency.
struct ShardPlan {
    uint32_t total = 0; // 0: Discord did not say
    uint32_t maxConcurrency = 1;
};
std::optional<Outcome> beforeIdentify(dpp::cluster& cluster, Session& session, const ShardSettings& shards,
                                      IdentifyLock* lock, const sigset_t& waitedFor, ShardPlan& plan);

} // namespace runner
