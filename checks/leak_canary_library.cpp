// A shared library that leaks while the loader runs its initialisers, as
// DPP's does: the valgrind check's suppression must not hide it.
#include <string>

namespace {

std::size_t leakAtLoad()
{
    const auto* leaked = new std::string(100, 'y'); // NOLINT(cppcoreguidelines-owning-memory)
    return leaked->size();
}

const std::size_t leakedAtLoad = leakAtLoad();

} // namespace

std::size_t leakFromTheLibrary()
{
    return leakedAtLoad;
}
