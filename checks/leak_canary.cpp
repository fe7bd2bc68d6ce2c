// Loads DPP as varnok does, then leaks, once during static initialisation and
// once in main: the valgrind check must still find both, so that its
// suppression of DPP's own leaks is seen to hide nothing of ours.
#include <dpp/dpp.h>

#include <iostream>
#include <string>

namespace {

std::size_t leakAString()
{
    const auto* leaked = new std::string(100, 'x'); // NOLINT(cppcoreguidelines-owning-memory)
    return leaked->size();
}

const std::size_t leakedAtStartUp = leakAString();

} // namespace

int main()
{
    std::cout << leakedAtStartUp + leakAString() << '\n';
}
