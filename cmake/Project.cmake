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


# bot_add_program(NAME SOURCE...): the program, linked to DPP, built with
# the project's settings, checking the certificate of every peer DPP
# connects to, and installed to the BINDIR. Its sources are
# compiled once, into the object library NAME_objects, which the program is
# linked from, and so can a test be.
function(bot_add_program name)
    add_library(${name}_objects OBJECT ${ARGN})
    # What its messages call it: "NAME: what: why".
    target_compile_definitions(${name}_objects PRIVATE BOT_PROGRAM_NAME="${name}")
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
    bot_check_stand_in_use(${name}_objects)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
