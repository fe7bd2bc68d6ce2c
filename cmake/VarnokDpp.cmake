# Provides varnok_dpp, the DPP that Varnok builds against: an installed DPP
# when there is one, otherwise the project's stand-in.

set(VARNOK_DPP AUTO CACHE STRING
    "DPP to build against: AUTO (installed if found, else the stand-in), INSTALLED or STAND_IN")
set_property(CACHE VARNOK_DPP PROPERTY STRINGS AUTO INSTALLED STAND_IN)
if(NOT VARNOK_DPP MATCHES "^(AUTO|INSTALLED|STAND_IN)$")
    message(FATAL_ERROR "VARNOK_DPP is '${VARNOK_DPP}'; it must be AUTO, INSTALLED or STAND_IN")
endif()

set(_varnok_dpp_version 10.0.28)
add_library(varnok_dpp INTERFACE)

# Sets _varnok_dpp_found and, when found, links varnok_dpp to it and sets
# _varnok_dpp_where to what was found and _varnok_dpp_library to its file.
function(_varnok_find_installed_dpp)
    set(_varnok_dpp_found FALSE PARENT_SCOPE)

    # DPP's CMake package: its imported target carries no include directories,
    # so look for the headers in the package's own prefix.
    find_package(dpp CONFIG QUIET)
    if(dpp_FOUND AND TARGET dpp::dpp)
        if(DEFINED dpp_VERSION AND NOT dpp_VERSION STREQUAL "" AND dpp_VERSION VERSION_LESS _varnok_dpp_version)
            message(STATUS "varnok: ignoring DPP ${dpp_VERSION} in ${dpp_DIR}: ${_varnok_dpp_version} or later is needed")
        else()
            find_path(VARNOK_DPP_INCLUDE_DIR dpp/dpp.h
                HINTS "${dpp_DIR}/../../../include" "${dpp_DIR}/../../../../include"
                DOC "Directory that holds DPP's dpp/dpp.h")
            if(VARNOK_DPP_INCLUDE_DIR)
                target_link_libraries(varnok_dpp INTERFACE dpp::dpp)
                target_include_directories(varnok_dpp INTERFACE "${VARNOK_DPP_INCLUDE_DIR}")
                set(_varnok_dpp_found TRUE PARENT_SCOPE)
                set(_varnok_dpp_where "CMake package in ${dpp_DIR}" PARENT_SCOPE)
                get_target_property(_library dpp::dpp LOCATION)
                set(_varnok_dpp_library "${_library}" PARENT_SCOPE)
                return()
            endif()
            message(STATUS "varnok: DPP's CMake package is in ${dpp_DIR}, but dpp/dpp.h was not found beside it")
        endif()
    endif()

    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(VARNOK_PC_DPP QUIET IMPORTED_TARGET "dpp>=${_varnok_dpp_version}")
        if(VARNOK_PC_DPP_FOUND)
            target_link_libraries(varnok_dpp INTERFACE PkgConfig::VARNOK_PC_DPP)
            set(_varnok_dpp_found TRUE PARENT_SCOPE)
            set(_varnok_dpp_where "pkg-config module dpp ${VARNOK_PC_DPP_VERSION} in ${VARNOK_PC_DPP_PREFIX}" PARENT_SCOPE)
            list(FILTER VARNOK_PC_DPP_LINK_LIBRARIES INCLUDE REGEX "libdpp")
            set(_varnok_dpp_library "${VARNOK_PC_DPP_LINK_LIBRARIES}" PARENT_SCOPE)
        endif()
    endif()
endfunction()

set(_varnok_dpp_found FALSE)
if(NOT VARNOK_DPP STREQUAL "STAND_IN")
    _varnok_find_installed_dpp()
endif()

if(_varnok_dpp_found)
    message(STATUS "varnok: DPP: installed, ${_varnok_dpp_where}")
    # An installed varnok must find a DPP that lies outside the loader's own
    # directories without LD_LIBRARY_PATH, as the one in the build tree does.
    get_filename_component(_dir "${_varnok_dpp_library}" DIRECTORY)
    if(_dir AND NOT _dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES
            AND NOT _dir IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
        set(VARNOK_DPP_RUNTIME_DIR "${_dir}")
    endif()
elseif(VARNOK_DPP STREQUAL "INSTALLED")
    message(FATAL_ERROR
        "varnok: VARNOK_DPP is INSTALLED, but no installed DPP ${_varnok_dpp_version} was found "
        "(neither its CMake package dpp with dpp/dpp.h, nor its pkg-config module dpp). "
        "Install it, or give its prefix with -DCMAKE_PREFIX_PATH=<prefix>.")
else()
    add_subdirectory(dpp-stand-in)
    target_link_libraries(varnok_dpp INTERFACE dpp_stand_in)
    if(VARNOK_DPP STREQUAL "STAND_IN")
        message(STATUS "varnok: DPP: the project's stand-in, as VARNOK_DPP asks")
    else()
        message(STATUS "varnok: DPP: the project's stand-in, as no installed DPP was found")
    endif()
endif()
set(VARNOK_DPP_IS_INSTALLED ${_varnok_dpp_found})
