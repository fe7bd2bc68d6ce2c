#pragma once

#include "Module.h"

#include <dpp/dpp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace runner {

// The intents that the modules' events need, beyond what interactions need
// (none), and those among them that Discord holds as privileged.
uint32_t intentsFor(const std::vector<Module>& modules);
std::string privilegedIntents(uint32_t intents);

// Where an interaction goes: the module's handler that takes it, or none.
// A command by its kind and name (a subcommand's by its command's name),
// its autocomplete likewise; a component or a modal by the longest prefix
// of its custom_id that a module gave.
const Handler* handlerFor(const std::vector<Module>& modules, const Interaction& interaction);

// Runs the handler that takes the interaction, if any. One that throws:
// the user gets a short answer for their eyes alone, and the journal a
// line that names the interaction and what went wrong.
void handle(const std::vector<Module>& modules, Interaction& interaction);

// Each interaction and event the cluster gets, to its module, answered
// with responder.
void routeInteractions(dpp::cluster& cluster, const std::vector<Module>& modules,
                       const std::shared_ptr<Responder>& responder);

} // namespace runner
