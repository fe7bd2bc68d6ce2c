#include "Commands.h"

#include "Colour.h"
#include "Feedback.h"
#include "Greet.h"
#include "Greeter.h"
#include "Ping.h"
#include "Roll.h"

// A module is a file of its own in this folder, which the build finds,
// and its line here.
std::vector<Module> botModules()
{
    // One line a module, kept so.
    // clang-format off
    return {
        pingModule(),
        rollModule(),
        feedbackModule(),
        colourModule(),
        greetModule(),
        greeterModule(),
    };
    // clang-format on
}
