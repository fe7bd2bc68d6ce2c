#pragma once

#include "../runner/Module.h"

// /feedback: shows a form (a modal); its submission is thanked, for the
// user's eyes only.
Module feedbackModule();
