#pragma once

// In this order, as in DPP's own header: the build-configuration check is
// initialised first, then the standard streams, then the header's constants.
#include <dpp/build_check.h>
#include <iostream>
#include <dpp/constants.h>
