// The program's translation unit with its main renamed, so that this probe
// can show Token as static initialisation left it, before that main runs.
// Tests run it only with tokens made up for the run.
#include <dpp/dpp.h>

#define main varnokMain
#include "main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include <cstdio>

int main()
{
    return std::fwrite(Token.data(), 1, Token.size(), stdout) == Token.size() ? 0 : 1;
}
