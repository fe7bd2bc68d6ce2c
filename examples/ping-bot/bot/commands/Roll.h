#pragma once

#include "../runner/SlashCommand.h"

// /roll [sides]: rolls a die of that many sides (6 unless said) and shows
// the result to the user alone, with a button that rolls it again.
SlashCommand rollCommand();
