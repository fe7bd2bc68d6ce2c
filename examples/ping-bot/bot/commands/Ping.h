#pragma once

#include "../runner/Module.h"

// /ping: answers "Pong!".
Module pingModule();
