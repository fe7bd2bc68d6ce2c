# Every setting of the build, each documented in BUILDING.md's "Build
# settings", and the DPP version that the project is built and packaged
# against. Included by Project.cmake before anything reads them.

# The DPP release that the program needs, and the package depends on.
set(BOT_DPP_VERSION 10.0.28)

set(BOT_DPP AUTO CACHE STRING
    "DPP to build against: AUTO (installed if found, else the stand-in), INSTALLED or STAND_IN")
set_property(CACHE BOT_DPP PROPERTY STRINGS AUTO INSTALLED STAND_IN)
if(NOT BOT_DPP MATCHES "^(AUTO|INSTALLED|STAND_IN)$")
    message(FATAL_ERROR "BOT_DPP is '${BOT_DPP}'; it must be AUTO, INSTALLED or STAND_IN")
endif()

# Worth it only where the program is rebuilt after edits: with g++ a build
# that compiles it once takes longer precompiling than compiling. The dev
# and fast presets turn it on.
option(BOT_PRECOMPILE_DPP "Precompile <dpp/dpp.h> for the program, when built against an installed DPP" OFF)

option(BOT_WARNINGS "Turn on compiler warnings for the project's own targets" ${PROJECT_IS_TOP_LEVEL})
option(BOT_WARNINGS_AS_ERRORS "Fail the build on a warning (for CI; a new compiler brings new warnings)" OFF)
set(BOT_SANITIZE "" CACHE STRING "Sanitizers to build the project's own targets with, as for -fsanitize= (e.g. address,undefined)")
option(BOT_HARDENING "Build as Debian's hardened builds do: PIE, full RELRO, stack protector, fortified libc calls" ON)

option(BOT_BUILD_TESTS "Build the tests" ${PROJECT_IS_TOP_LEVEL})
# The configure tests of cmake/ take most of a minute one after another:
# only the builds that work on the project (the dev and ci presets, CI)
# run them.
option(BOT_BUILD_MACHINERY_TESTS "Also test the build machinery (finding DPP, installing, packaging) against fixture DPPs" OFF)
option(BOT_BUILD_BENCHMARKS "Build the benchmarks (bench/README.md)" OFF)

# Whoever publishes a package names themselves: in its control file and in
# its changelog's sign-off.
set(BOT_PACKAGE_MAINTAINER "${PROJECT_NAME} maintainers <maintainers@${PROJECT_NAME}.invalid>" CACHE STRING
    "Maintainer named in the Debian package and its changelog: whoever publishes a fork names themselves")
