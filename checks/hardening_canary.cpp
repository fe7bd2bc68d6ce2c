// Built with none of the hardening (no PIE, no RELRO, lazy binding, no stack
// protector, fortify level 1) and asking for a glibc newer than 2.34 where
// there is one: the hardening check must find each of these.
#include <cstdio>
#include <cstring>
#include <stdlib.h>

int main(int argc, char** argv)
{
    char buffer[64];
    std::strncpy(buffer, argc > 1 ? argv[1] : "canary", sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 36)
    const unsigned int salt = arc4random(); // GLIBC_2.36
#else
    const unsigned int salt = 0;
#endif
    return std::printf("%s %u\n", buffer, salt) < 0 ? 1 : 0;
}
