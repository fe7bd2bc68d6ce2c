#pragma once

#include "../runner/Module.h"

// /colour name: a colour, with suggestions as the user types.
Module colourModule();
