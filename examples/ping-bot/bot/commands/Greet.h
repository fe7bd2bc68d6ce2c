#pragma once

#include "../runner/Module.h"

// "Greet", on a user's menu (Apps): greets them, for all to see.
Module greetModule();
