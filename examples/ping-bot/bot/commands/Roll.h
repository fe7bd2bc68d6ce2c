#pragma once

#include "../runner/Module.h"

#include <cstdint>
#include <optional>
#include <string_view>

// /roll [sides]: a die of 2 to 1000 sides (6 unless said), rolled for the
// user's eyes only, with a button that rolls the same die again.
Module rollModule();

// A fair roll: 1 to sides, each as likely.
int64_t rollDie(int64_t sides);
// The die that a "Roll again" button's custom_id ("roll:SIDES") names,
// or none where it names no die /roll could have rolled.
std::optional<int64_t> sidesToRollAgain(std::string_view customId);
