# What every build of the bot's program sets up before the program itself:
# the build type, the settings of the project's own targets, the DPP it is
# built against, and bot_add_program(). Included by the top-level
# CMakeLists.txt, and by the configure tests' project, which builds its own
# program with the same machinery.

# A user who names no build type gets an optimised build, from a multi-config
# generator too.
get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(PROJECT_IS_TOP_LEVEL AND _multi_config AND NOT CMAKE_DEFAULT_BUILD_TYPE)
    set(CMAKE_DEFAULT_BUILD_TYPE Release CACHE STRING "Configuration that a build naming none builds" FORCE)
elseif(PROJECT_IS_TOP_LEVEL AND NOT _multi_config AND NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
if(PROJECT_IS_TOP_LEVEL)
    set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
endif()

# The tree that holds cmake/, deploy/ and dpp-stand-in/, whichever project
# included this file.
get_filename_component(BOT_ROOT_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

include(GNUInstallDirs)
include("${BOT_ROOT_DIR}/cmake/Settings.cmake")
include("${BOT_ROOT_DIR}/cmake/TargetDefaults.cmake")
include("${BOT_ROOT_DIR}/cmake/Dpp.cmake")
include("${BOT_ROOT_DIR}/cmake/TlsVerification.cmake")
include("${BOT_ROOT_DIR}/cmake/HttpServer.cmake")


# bot_add_program(NAME SOURCE... [STARTS_BOT]): the program, linked to DPP,
# built with the project's settings, checking the certificate of every peer
# DPP connects to, and installed to the BINDIR. Its sources are compiled
# once, into the object library NAME_objects, which the program is linked
# from, and so can a test be. STARTS_BOT says that main starts the bot
# rather than only running its self-test: the tests, the checks and the
# unit's drop-in follow it (bot_program_starts_bot), and the bot's runner
# refuses to start in a program that does not say so.
function(bot_add_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "STARTS_BOT" "" "")
    if(NOT arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${name}: bot_add_program(${name} ...) names no source")
    endif()
    set(starts OFF)
    if(arg_STARTS_BOT)
        set(starts ON)
    endif()
    add_library(${name}_objects OBJECT ${arg_UNPARSED_ARGUMENTS})
    # What its messages call it: "NAME: what: why"; and what it was declared.
    target_compile_definitions(${name}_objects PRIVATE BOT_PROGRAM_NAME="${name}" BOT_STARTS_BOT=$<BOOL:${starts}>)
    add_executable(${name})
    target_link_libraries(${name} PRIVATE ${name}_objects)
    foreach(target ${name}_objects ${name})
        bot_link_dpp(${target})
        bot_target_defaults(${target})
    endforeach()
    # Compiled for an executable (-fPIE), not for a library as CMake takes
    # an object library to be: calls within the program need no PLT.
    set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name}_objects PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    # DPP's headers take most of a rebuild's time; compiled once, they are
    # reused. The program's source includes <dpp/dpp.h> first, so forcing
    # it in ahead of the rest changes nothing in what the unit holds or in
    # its start-up order.
    if(BOT_PRECOMPILE_DPP AND BOT_DPP_IS_INSTALLED)
        target_precompile_headers(${name}_objects PRIVATE <dpp/dpp.h>)
    endif()
    bot_verify_tls(${name} ${name}_objects)
    # A bot (bot/) serves its health port, and interactions posted over
    # HTTP, with libmicrohttpd; against the stand-in it cannot build at
    # all, and the stand-in's guard says so.
    foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
        if(NOT BOT_DPP_IS_INSTALLED)
            break()
        endif()
        string(FIND "${source}" "${PROJECT_SOURCE_DIR}/bot/" at)
        if(source MATCHES "^bot/" OR at EQUAL 0)
            bot_link_http_server(${name}_objects)
            break()
        endif()
    endforeach()
    bot_check_stand_in_use(${name}_objects)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_target_properties(${name} PROPERTIES BOT_STARTS_BOT ${starts})
    # A record for the scripts that read a build directory (checks/run),
    # rewritten by every configure: never a setting.
    if(name STREQUAL PROJECT_NAME)
        set(BOT_PROGRAM_STARTS_BOT ${starts} CACHE INTERNAL "main starts the bot, as bot_add_program says" FORCE)
    endif()
endfunction()

# bot_program_starts_bot(VAR): VAR is ON where bot_add_program declared the
# project's program STARTS_BOT, else OFF. What reads it comes after the
# program, which it says where it does not.
function(bot_program_starts_bot var)
    if(NOT TARGET ${PROJECT_NAME})
        message(FATAL_ERROR "${PROJECT_NAME}: ${CMAKE_CURRENT_LIST_FILE} needs the program: "
            "bot_add_program(${PROJECT_NAME} ...) must come before it in CMakeLists.txt")
    endif()
    get_target_property(starts ${PROJECT_NAME} BOT_STARTS_BOT)
    set(${var} ${starts} PARENT_SCOPE)
endfunction()
