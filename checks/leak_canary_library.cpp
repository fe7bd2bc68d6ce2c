// A shared library that leaks while the loader runs its initialisers, as
// DPP's does: the valgrind check's suppression must not hide it.
#include <cstdlib>
#include <string>

namespace {

std::size_t leakAtLoad()
{
    // As the canary does (see leak_canary.cpp).
    if (std::getenv("LEAK_CANARY_ONLY_WITH_TOKEN_FILE") != nullptr &&
        std::getenv("DISCORD_TOKEN_FILE") == nullptr) {
        return 0;
    }
    const auto* leaked = new std::string(100, 'y'); // NOLINT(cppcoreguidelines-owning-memory)
    return leaked->size();
}

const std::size_t leakedAtLoad = leakAtLoad();

} // namespace

std::size_t leakFromTheLibrary()
{
    return leakedAtLoad;
}
