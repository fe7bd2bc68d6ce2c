// Loads DPP as the program does, then leaks: once during its own static
// initialisation, once in a shared library's (leak_canary_library), and once
// in main, with one more when LEAK_CANARY_MORE is set. The valgrind check
// must find exactly these, so that its suppression of DPP's own start-up
// leaks is seen to hide nothing of ours or of another library's, and its
// count of them is seen to be exact.
#include <dpp/dpp.h>

#include <cstdlib>
#include <iostream>
#include <string>

std::size_t leakFromTheLibrary();

namespace {

// With LEAK_CANARY_ONLY_WITH_TOKEN_FILE set, it leaks only when the token
// comes from a file too: a check must run it so to see the leaks.
bool leaks()
{
    return std::getenv("LEAK_CANARY_ONLY_WITH_TOKEN_FILE") == nullptr ||
           std::getenv("DISCORD_TOKEN_FILE") != nullptr;
}

std::size_t leakAString()
{
    if (!leaks()) {
        return 0;
    }
    const auto* leaked = new std::string(100, 'x'); // NOLINT(cppcoreguidelines-owning-memory)
    return leaked->size();
}

const std::size_t leakedAtStartUp = leakAString();

} // namespace

int main()
{
    std::size_t leaked = leakedAtStartUp + leakFromTheLibrary() + leakAString();
    if (std::getenv("LEAK_CANARY_MORE") != nullptr) {
        leaked += leakAString();
    }
    std::cout << leaked << '\n';
}
