#pragma once

#include "Interaction.h"

#include <dpp/dpp.h>

#include <memory>

namespace runner {

// Answers over Discord's REST API, for interactions that came over the
// gateway. A callback that Discord refuses with 429 is sent again once,
// after the retry_after it gives, where that is still within the 3 s; an
// answer later than them is a warning that names the interaction.
std::shared_ptr<Responder> gatewayResponder(dpp::cluster& cluster);

// The retries wait on a thread of their own, which a stop ends first.
void startRetries();
void stopRetries();

} // namespace runner
