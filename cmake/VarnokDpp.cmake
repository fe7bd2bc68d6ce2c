# Provides varnok_dpp, the DPP that Varnok builds against: an installed DPP
# when there is one, otherwise the project's stand-in; and
# varnok_link_dpp(target), which links a target to it. What configure says
# of the DPPs it passed over, the run-time libraries an installed DPP
# needs, and the guard of the stand-in's limits are in files of their own.

add_library(varnok_dpp INTERFACE)
include("${VARNOK_ROOT_DIR}/cmake/VarnokFindDpp.cmake")
include("${VARNOK_ROOT_DIR}/cmake/VarnokDppReports.cmake")
include("${VARNOK_ROOT_DIR}/cmake/VarnokDppNeeds.cmake")
include("${VARNOK_ROOT_DIR}/cmake/VarnokStandInGuard.cmake")

set(VARNOK_DPP_RUNTIME_DIR "")
if(_varnok_dpp_found)
    # A misspelt prefix still says so when another DPP, the system's, was found.
    _varnok_report_empty_prefixes()
    message(STATUS "varnok: DPP: installed, ${_varnok_dpp_where}")
    _varnok_check_dpp_needs("${_varnok_dpp_library}")
    # A DPP outside the loader's own directories is found through RUNPATH,
    # which names the directory as the user named it, so that re-pointing a
    # symlink such as dpp-current switches DPP; it is resolved only to tell
    # whether the loader searches it already.
    get_filename_component(_dir "${_varnok_dpp_library}" DIRECTORY)
    get_filename_component(_dir "${_dir}" ABSOLUTE)
    get_filename_component(_dir_real "${_dir}" REALPATH)
    set(_searched "")
    foreach(_implicit IN LISTS CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
        get_filename_component(_implicit "${_implicit}" REALPATH)
        list(APPEND _searched "${_implicit}")
    endforeach()
    if(NOT _dir_real IN_LIST _searched)
        set(VARNOK_DPP_RUNTIME_DIR "${_dir}")
    endif()
elseif(VARNOK_DPP STREQUAL "INSTALLED")
    _varnok_report_empty_prefixes()
    message(FATAL_ERROR
        "varnok: VARNOK_DPP is INSTALLED, but no installed DPP ${VARNOK_DPP_VERSION} was found "
        "(neither its CMake package dpp with dpp/dpp.h, nor its pkg-config module dpp). "
        "Install it, or give its prefix with -DCMAKE_PREFIX_PATH=<prefix>.")
else()
    add_subdirectory("${VARNOK_ROOT_DIR}/dpp-stand-in" "${PROJECT_BINARY_DIR}/dpp-stand-in")
    target_link_libraries(varnok_dpp INTERFACE dpp_stand_in)
    if(VARNOK_DPP STREQUAL "STAND_IN")
        message(STATUS "varnok: DPP: the project's stand-in, as VARNOK_DPP asks")
    else()
        _varnok_report_empty_prefixes()
        message(STATUS "varnok: DPP: the project's stand-in, as no installed DPP was found")
        message(STATUS "varnok: the stand-in holds only what the skeleton itself reaches of DPP; ${_varnok_stand_in_hint}")
    endif()
endif()
set(VARNOK_DPP_IS_INSTALLED ${_varnok_dpp_found})

# Links target to DPP. The program carries the same RUNPATH in the build tree
# as installed: CMake's own build-tree RUNPATH is padded for the rewrite at
# install with an empty entry, which the loader reads as the working
# directory.
function(varnok_link_dpp target)
    target_link_libraries(${target} PRIVATE varnok_dpp)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${VARNOK_DPP_RUNTIME_DIR}")
    if(NOT VARNOK_DPP_IS_INSTALLED)
        _varnok_guard_stand_in_compile(${target})
    endif()
endfunction()
