# What configuring the project does, one CASE a run (cases/CASE.cmake), against
# fixture DPPs laid out as DPP's .deb installs itself (see fixture/). Each
# configures project/, the build machinery with a probe program of its own,
# so that the verdict holds whatever of DPP the bot's own sources use. Every
# configure sees only the DPPs that its case names: none that the machine
# has installed, so the verdict is the same with or without a DPP on the
# machine. A case works in a directory of its own, here.
#   cmake -DCASE=... [-DCALL=...] -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -DMAKE_PROGRAM=...
#         -P run_case.cmake
cmake_minimum_required(VERSION 3.22)

# This folder: the fixture, the probe project, the helpers and the cases.
set(configure_dir "${CMAKE_CURRENT_LIST_DIR}")
set(arch x86_64-linux-gnu)
set(message_bytes "ec9e91eb8f99ed95a8")
# The prefixes that CASE prefixes makes: name, DPP version, library
# directory, whether libdpp needs a library that is not installed.
set(prefixes "current:10.0.28:lib/${arch}:OFF" "plain:10.0.28:lib:OFF" "old:10.0.27:lib/${arch}:OFF"
    "needy:10.0.28:lib/${arch}:ON" "sixty-four:10.0.28:lib64:OFF")
set(here "${WORK_DIR}/${CASE}")
if(CALL)
    string(APPEND here "-${CALL}")
endif()

# Where a build of Release puts the program, by the kind of generator.
if(GENERATOR MATCHES "Multi-Config")
    set(release_dir "Release/")
else()
    set(release_dir "")
endif()

# OpenSSL's development files as DPP's package looks for them: found only
# where a configure names them, so that the machine's own never count.
set(openssl "${WORK_DIR}/openssl")

find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
# Named, as CMake looks for the first two beside a compiler, which may be a
# wrapper here, and the machine's own paths are hidden.
find_program(ar NAMES ar REQUIRED)
find_program(ranlib NAMES ranlib REQUIRED)
find_program(gzip NAMES gzip REQUIRED)

include("${configure_dir}/helpers.cmake")

set(case_file "${configure_dir}/cases/${CASE}.cmake")
if(NOT EXISTS "${case_file}")
    message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()
file(REMOVE_RECURSE "${here}")
file(MAKE_DIRECTORY "${here}")
include("${case_file}")
message(STATUS "${CASE}: as expected")
