# A bot grown past what the stand-in holds fails with one line that
# says so: at configure where its sources show it (main.cpp's own, and
# what it includes; a name in a comment does not count), else where the
# compile fails. The fixture DPPs connect nowhere: no certificate check.
set(bot "${here}/bot")
file(WRITE "${bot}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(probe VERSION 0.1.0 LANGUAGES CXX)
set(_BOT_FIXTURE_DPP ON)
include(\"${SOURCE_DIR}/cmake/Project.cmake\")
bot_add_program(probe main.cpp)
")
file(WRITE "${bot}/main.cpp" "#include <dpp/dpp.h>\n// Not dpp::commandhandler: a comment.\n#include \"include/Ping.h\"
int main() { dpp::embed reply; }\n")
file(WRITE "${bot}/include/Ping.h" "#pragma once\n#include <dpp/dpp.h>\ninline void ping(dpp::cluster& bot) { (void)bot; }\n")
configure(output "${here}/build" FAILS SOURCE "${bot}")
expect_in("${output}" "the project's stand-in lacks what the program uses (main.cpp uses dpp::embed; "
    "include/Ping.h uses dpp::cluster). The stand-in holds only what the skeleton itself reaches of DPP; "
    "a bot that uses more needs DPP 10.0.28")
expect_not_in("${output}" "commandhandler")

# Built anyway, the compile says it, through the user's own launcher,
# and leaves nothing in the temporary directory.
set(launcher "${here}/user's launcher")
file(WRITE "${launcher}" "#!/bin/sh\necho \"$*\" >>'${here}/launched'\nexec \"$@\"\n")
file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
configure(output "${here}/asked" SOURCE "${bot}" ARGS -DBOT_DPP=STAND_IN "-DCMAKE_CXX_COMPILER_LAUNCHER=${launcher}")
file(MAKE_DIRECTORY "${here}/tmp")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${here}/tmp" ${CMAKE_COMMAND} --build "${here}/asked"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "a program that uses dpp::cluster built against the stand-in")
endif()
expect_in("${output}" "probe: this build uses the project's DPP stand-in, which holds only what the skeleton")
file(READ "${here}/launched" launched)
expect_in("${launched}" "main.cpp")
file(GLOB left "${here}/tmp/*")
if(left)
    message(FATAL_ERROR "compiles against the stand-in left ${left}")
endif()

# Against an installed DPP, what fails is not blamed on the stand-in.
configure(output "${here}/installed" SOURCE "${bot}" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/current")
expect_in("${output}" "probe: DPP: installed, ")
execute_process(COMMAND ${CMAKE_COMMAND} --build "${here}/installed"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "a program that uses dpp::cluster built against a DPP that lacks it")
endif()
expect_in("${output}" "dpp::cluster")
expect_not_in("${output}" "the project's DPP stand-in")
