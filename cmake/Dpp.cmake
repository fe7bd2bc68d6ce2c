# Provides bot_dpp, the DPP that the program builds against: an installed DPP
# when there is one, otherwise the project's stand-in; and
# bot_link_dpp(target), which links a target to it. What configure says
# of the DPPs it passed over, the run-time libraries an installed DPP
# needs, and the guard of the stand-in's limits are in files of their own.

add_library(bot_dpp INTERFACE)
include("${BOT_ROOT_DIR}/cmake/LocateDpp.cmake")
include("${BOT_ROOT_DIR}/cmake/DppReports.cmake")
include("${BOT_ROOT_DIR}/cmake/DppNeeds.cmake")
include("${BOT_ROOT_DIR}/cmake/StandInGuard.cmake")

set(BOT_DPP_RUNTIME_DIR "")
if(_bot_dpp_found)
    # A misspelt prefix still says so when another DPP, the system's, was found.
    _bot_report_empty_prefixes()
    message(STATUS "${PROJECT_NAME}: DPP: installed, ${_bot_dpp_where}")
    _bot_check_dpp_needs("${_bot_dpp_library}")
    # A DPP outside the loader's own directories is found through RUNPATH,
    # which names the directory as the user named it, so that re-pointing a
    # symlink such as dpp-current switches DPP; it is resolved only to tell
    # whether the loader searches it already.
    get_filename_component(_dir "${_bot_dpp_library}" DIRECTORY)
    get_filename_component(_dir "${_dir}" ABSOLUTE)
    get_filename_component(_dir_real "${_dir}" REALPATH)
    set(_searched "")
    foreach(_implicit IN LISTS CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
        get_filename_component(_implicit "${_implicit}" REALPATH)
        list(APPEND _searched "${_implicit}")
    endforeach()
    if(NOT _dir_real IN_LIST _searched)
        set(BOT_DPP_RUNTIME_DIR "${_dir}")
    endif()
elseif(BOT_DPP STREQUAL "INSTALLED")
    _bot_report_empty_prefixes()
    message(FATAL_ERROR
        "${PROJECT_NAME}: BOT_DPP is INSTALLED, but no installed DPP ${BOT_DPP_VERSION} was found "
        "(neither its CMake package dpp with dpp/dpp.h, nor its pkg-config module dpp). "
        "Install it, or give its prefix with -DCMAKE_PREFIX_PATH=<prefix>.")
else()
    add_subdirectory("${BOT_ROOT_DIR}/dpp-stand-in" "${PROJECT_BINARY_DIR}/dpp-stand-in")
    target_link_libraries(bot_dpp INTERFACE dpp_stand_in)
    if(BOT_DPP STREQUAL "STAND_IN")
        message(STATUS "${PROJECT_NAME}: DPP: the project's stand-in, as BOT_DPP asks")
    else()
        _bot_report_empty_prefixes()
        message(STATUS "${PROJECT_NAME}: DPP: the project's stand-in, as no installed DPP was found")
        message(STATUS "${PROJECT_NAME}: the stand-in holds only what the skeleton itself reaches of DPP; ${_bot_stand_in_hint}")
    endif()
endif()
set(BOT_DPP_IS_INSTALLED ${_bot_dpp_found})

# Links target to DPP. The program carries the same RUNPATH in the build tree
# as installed: CMake's own build-tree RUNPATH is padded for the rewrite at
# install with an empty entry, which the loader reads as the working
# directory.
function(bot_link_dpp target)
    target_link_libraries(${target} PRIVATE bot_dpp)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${BOT_DPP_RUNTIME_DIR}")
    if(NOT BOT_DPP_IS_INSTALLED)
        _bot_guard_stand_in_compile(${target})
    endif()
endfunction()
