// Linked from the program's own objects, with the linker's --wrap taking
// main, getenv and DPP's build-configuration check: shows Token as static
// initialisation left it, before the program's main would run, and that
// DPP's header start-up ran before Token was read, in the order that
// main.cpp itself gives. Tests run it only with tokens made up for the run.
#include <cstdio>
#include <string>

// The program's, defined in main.cpp.
extern std::string Token;

namespace {

bool dppStarted = false;
bool tokenRead = false;
bool dppStartedFirst = false;

} // namespace

// The linker gives these names.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
bool __real__ZN3dpp22validate_configurationILNS_10build_typeE0EEEbv();
char* __real_getenv(const char* name);

// dpp::validate_configuration<dpp::build_type::universal>()
bool __wrap__ZN3dpp22validate_configurationILNS_10build_typeE0EEEbv()
{
    dppStarted = true;
    return __real__ZN3dpp22validate_configurationILNS_10build_typeE0EEEbv();
}

char* __wrap_getenv(const char* name)
{
    if (!tokenRead) {
        tokenRead = true;
        dppStartedFirst = dppStarted;
    }
    return __real_getenv(name);
}

int __wrap_main()
{
    if (!tokenRead || !dppStartedFirst) {
        (void)std::fputs("token_probe: Token was read before DPP's header start-up ran\n", stderr);
        return 3;
    }
    return std::fwrite(Token.data(), 1, Token.size(), stdout) == Token.size() ? 0 : 1;
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
