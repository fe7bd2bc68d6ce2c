// The program's translation unit with its main renamed, so that this probe
// can show Token as static initialisation left it, before that main runs.
// It also shows that DPP's header start-up ran before Token was read: the
// first getenv of this unit's code is the token's, and by then DPP's
// build-configuration check must have stored its result. Tests run it only
// with tokens made up for the run.
#include <dpp/dpp.h>

#define main varnokMain
#include "main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include <cstdio>

namespace {

bool tokenRead = false;
bool dppStartedFirst = false;

} // namespace

// Linked with --wrap=getenv; the linker gives these names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
char* __real_getenv(const char* name);

char* __wrap_getenv(const char* name)
{
    if (!tokenRead) {
        tokenRead = true;
        dppStartedFirst = dpp::is_valid_config;
    }
    return __real_getenv(name);
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

int main()
{
    if (!tokenRead || !dppStartedFirst) {
        (void)std::fputs("token_probe: Token was read before DPP's header start-up ran\n", stderr);
        return 3;
    }
    return std::fwrite(Token.data(), 1, Token.size(), stdout) == Token.size() ? 0 : 1;
}
