#pragma once

#include "SlashCommand.h"

#include <dpp/dpp.h>

#include <vector>

namespace runner {

// Each interaction to the module that handles it: a slash command by its
// name, a click on a component by the command named before the colon of
// its custom_id ("NAME:...").
void routeInteractions(dpp::cluster& cluster, const std::vector<SlashCommand>& commands);

} // namespace runner
