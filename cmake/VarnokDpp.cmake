# Provides varnok_dpp, the DPP that Varnok builds against: an installed DPP
# when there is one, otherwise the project's stand-in; and
# varnok_link_dpp(target), which links a target to it.

set(VARNOK_DPP AUTO CACHE STRING
    "DPP to build against: AUTO (installed if found, else the stand-in), INSTALLED or STAND_IN")
set_property(CACHE VARNOK_DPP PROPERTY STRINGS AUTO INSTALLED STAND_IN)
if(NOT VARNOK_DPP MATCHES "^(AUTO|INSTALLED|STAND_IN)$")
    message(FATAL_ERROR "VARNOK_DPP is '${VARNOK_DPP}'; it must be AUTO, INSTALLED or STAND_IN")
endif()

set(_varnok_dpp_version 10.0.28)
add_library(varnok_dpp INTERFACE)

# DPP's CMake package. Sets _varnok_dpp_found and, when found, links
# varnok_dpp to it and sets _varnok_dpp_where and _varnok_dpp_library.
function(_varnok_find_dpp_package)
    set(_varnok_dpp_found FALSE PARENT_SCOPE)
    # DPP's package demands OpenSSL's development files, and ends configure
    # where they are missing, though DPP's headers need nothing of OpenSSL's.
    # Without them DPP is looked for through pkg-config alone.
    find_package(OpenSSL QUIET)
    if(NOT OpenSSL_FOUND)
        message(STATUS "varnok: passing over any CMake package of DPP's: it needs OpenSSL's development files "
            "(libssl-dev), which this machine lacks")
        return()
    endif()
    find_package(dpp CONFIG QUIET)
    if(NOT dpp_FOUND OR NOT TARGET dpp::dpp)
        if(dpp_DIR)
            message(STATUS "varnok: passing over DPP's CMake package in ${dpp_DIR}: it did not load")
        endif()
        return()
    endif()
    if(DEFINED dpp_VERSION AND NOT dpp_VERSION STREQUAL "" AND dpp_VERSION VERSION_LESS _varnok_dpp_version)
        message(STATUS "varnok: passing over DPP ${dpp_VERSION} in ${dpp_DIR}: ${_varnok_dpp_version} or later is needed")
        return()
    endif()

    # The package's target carries no include directories: the headers are
    # in the package's own prefix, with lib/cmake/dpp or lib/<arch>/cmake/dpp,
    # and only there, so that headers and library are of one DPP. Not
    # cached: another package chosen later must bring its own headers.
    find_path(include_dir dpp/dpp.h
        PATHS "${dpp_DIR}/../../../include" "${dpp_DIR}/../../../../include"
        NO_DEFAULT_PATH NO_CACHE)
    if(NOT include_dir)
        message(STATUS "varnok: passing over DPP's CMake package in ${dpp_DIR}: dpp/dpp.h was not found beside it")
        return()
    endif()

    # DPP's package names its own dependencies by the paths of their
    # development files on the machine that built it. libdpp already records
    # what it needs, so a path that is missing here is dropped, not linked;
    # target names and -l names are kept.
    get_target_property(dependencies dpp::dpp INTERFACE_LINK_LIBRARIES)
    if(dependencies)
        set(missing "")
        foreach(dependency IN LISTS dependencies)
            if(IS_ABSOLUTE "${dependency}" AND NOT EXISTS "${dependency}")
                list(APPEND missing "${dependency}")
            endif()
        endforeach()
        if(missing)
            list(REMOVE_ITEM dependencies ${missing})
            set_property(TARGET dpp::dpp PROPERTY INTERFACE_LINK_LIBRARIES "${dependencies}")
            list(JOIN missing ", " missing)
            message(STATUS "varnok: not linking what DPP's CMake package names but this machine lacks "
                "(libdpp loads its own dependencies): ${missing}")
        endif()
    endif()

    target_link_libraries(varnok_dpp INTERFACE dpp::dpp)
    # A dependency's headers are not ours to warn about.
    target_include_directories(varnok_dpp SYSTEM INTERFACE "${include_dir}")
    get_target_property(library dpp::dpp LOCATION)
    set(_varnok_dpp_found TRUE PARENT_SCOPE)
    set(_varnok_dpp_where "CMake package in ${dpp_DIR}" PARENT_SCOPE)
    set(_varnok_dpp_library "${library}" PARENT_SCOPE)
endfunction()

# DPP's pkg-config module, with the same results as the package.
function(_varnok_find_dpp_pkg_config)
    set(_varnok_dpp_found FALSE PARENT_SCOPE)
    find_package(PkgConfig QUIET)
    if(NOT PKG_CONFIG_FOUND)
        return()
    endif()
    # pkg_check_modules keeps a module it found once, even when the search
    # path has changed since; the choice must follow this configure's path.
    unset(__pkg_config_checked_VARNOK_PC_DPP CACHE)
    pkg_check_modules(VARNOK_PC_DPP QUIET "dpp>=${_varnok_dpp_version}")
    if(NOT VARNOK_PC_DPP_FOUND)
        return()
    endif()
    pkg_get_variable(pc_dir dpp pcfiledir)
    set(prefix "${VARNOK_PC_DPP_PREFIX}")
    set(include_dir "${VARNOK_PC_DPP_INCLUDEDIR}")
    set(library_dir "${VARNOK_PC_DPP_LIBDIR}")

    # DPP's .deb says prefix=/usr wherever it is unpacked. A dpp.pc that sits
    # in <tree>/lib[/<arch>]/pkgconfig of a tree that holds DPP's headers
    # describes that tree, as pkg-config's --define-prefix takes it.
    if(pc_dir MATCHES "^(.+)/lib(64)?(/${CMAKE_LIBRARY_ARCHITECTURE})?/pkgconfig$")
        set(tree "${CMAKE_MATCH_1}")
        get_filename_component(tree_real "${tree}" REALPATH)
        get_filename_component(prefix_real "${prefix}" REALPATH)
        if(NOT tree_real STREQUAL prefix_real AND EXISTS "${tree}/include/dpp/dpp.h")
            string(LENGTH "${prefix}" length)
            foreach(dir include_dir library_dir)
                string(SUBSTRING "${${dir}}" 0 ${length} head)
                if(head STREQUAL prefix)
                    string(SUBSTRING "${${dir}}" ${length} -1 tail)
                    set(${dir} "${tree}${tail}")
                endif()
            endforeach()
            set(prefix "${tree}")
        endif()
    endif()

    # Headers and library both from what the module names, and only there.
    find_path(found_include_dir dpp/dpp.h PATHS "${include_dir}" NO_DEFAULT_PATH NO_CACHE)
    # DPP's own dpp.pc says ${prefix}/lib while its .deb puts the library in
    # lib/<arch>, which the linker searches by default only under /usr.
    find_library(library dpp PATHS "${library_dir}" PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE}
        NO_DEFAULT_PATH NO_CACHE)
    if(NOT found_include_dir OR NOT library)
        if(NOT found_include_dir)
            set(why "dpp/dpp.h is not in '${include_dir}'")
        else()
            set(why "its library is not in '${library_dir}'")
        endif()
        message(STATUS "varnok: passing over DPP's pkg-config module in ${pc_dir}: ${why}")
        return()
    endif()
    target_link_libraries(varnok_dpp INTERFACE "${library}")
    target_include_directories(varnok_dpp SYSTEM INTERFACE "${found_include_dir}")
    target_compile_options(varnok_dpp INTERFACE ${VARNOK_PC_DPP_CFLAGS_OTHER})
    set(_varnok_dpp_found TRUE PARENT_SCOPE)
    set(_varnok_dpp_where "pkg-config module dpp ${VARNOK_PC_DPP_VERSION} in ${prefix}" PARENT_SCOPE)
    set(_varnok_dpp_library "${library}" PARENT_SCOPE)
endfunction()

set(_varnok_dpp_found FALSE)
if(NOT VARNOK_DPP STREQUAL "STAND_IN")
    _varnok_find_dpp_package()
    if(NOT _varnok_dpp_found)
        _varnok_find_dpp_pkg_config()
    endif()
endif()

# Every CMAKE_PREFIX_PATH entry that holds no DPP at all, said as such: a
# misspelt path, or DPP's .deb unpacked and its directory named instead of
# the usr/ inside it, would otherwise leave only the line of the DPP used.
function(_varnok_report_empty_prefixes)
    set(entries ${CMAKE_PREFIX_PATH})
    if(DEFINED ENV{CMAKE_PREFIX_PATH})
        string(REPLACE ":" ";" from_env "$ENV{CMAKE_PREFIX_PATH}")
        list(APPEND entries ${from_env})
    endif()
    foreach(entry IN LISTS entries)
        file(GLOB found LIST_DIRECTORIES false "${entry}/include/dpp/dpp.h"
            "${entry}/lib*/cmake/dpp/dpp-config.cmake" "${entry}/lib*/*/cmake/dpp/dpp-config.cmake"
            "${entry}/lib*/pkgconfig/dpp.pc" "${entry}/lib*/*/pkgconfig/dpp.pc")
        if(found)
            continue() # passed over, and said why
        elseif(NOT IS_DIRECTORY "${entry}")
            set(why "it does not exist")
        elseif(EXISTS "${entry}/usr/include/dpp/dpp.h")
            set(why "DPP's tree is its usr/, as DPP's .deb unpacks: name '${entry}/usr'")
        else()
            set(why "it holds neither DPP's CMake package, nor its pkg-config module, nor its headers")
        endif()
        message(STATUS "varnok: no DPP in CMAKE_PREFIX_PATH entry '${entry}': ${why}")
    endforeach()
endfunction()

include("${VARNOK_ROOT_DIR}/cmake/VarnokDppNeeds.cmake")

set(VARNOK_DPP_RUNTIME_DIR "")
set(_varnok_stand_in_hint "a bot that uses more needs DPP ${_varnok_dpp_version} installed, \
or its prefix named with -DCMAKE_PREFIX_PATH=<prefix>/usr (see BUILDING.md)")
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
        "varnok: VARNOK_DPP is INSTALLED, but no installed DPP ${_varnok_dpp_version} was found "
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
# directory. Against the stand-in, a compile that fails on a name of DPP's
# says that the stand-in lacks it.
function(varnok_link_dpp target)
    target_link_libraries(${target} PRIVATE varnok_dpp)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "${VARNOK_DPP_RUNTIME_DIR}")
    if(NOT VARNOK_DPP_IS_INSTALLED)
        get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
        if(NOT launcher)
            set(launcher "")
        endif()
        set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
            "${VARNOK_ROOT_DIR}/cmake/stand-in-compile" ${launcher})
    endif()
endfunction()

# Where no DPP was found, a program whose own sources (those listed, and
# those under include/ beside them, which the program's one unit takes in)
# use a name of DPP's that the stand-in lacks cannot build: configure says
# so, rather than the compiler at length. VARNOK_DPP=STAND_IN builds anyway.
function(varnok_check_stand_in_use target)
    if(VARNOK_DPP_IS_INSTALLED OR NOT VARNOK_DPP STREQUAL "AUTO")
        return()
    endif()
    file(GLOB_RECURSE stand_in_headers "${VARNOK_ROOT_DIR}/dpp-stand-in/include/*.h")
    set(known "")
    foreach(header IN LISTS stand_in_headers)
        file(STRINGS "${header}" lines)
        string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${lines}")
        list(APPEND known ${words})
    endforeach()
    get_target_property(sources ${target} SOURCES)
    file(GLOB beside LIST_DIRECTORIES false "${CMAKE_CURRENT_SOURCE_DIR}/include/*")
    set(uses "")
    foreach(source IN LISTS sources beside)
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(NOT EXISTS "${source}")
            continue()
        endif()
        file(READ "${source}" text)
        string(REGEX REPLACE "//[^\n]*" "" text "${text}")
        string(REGEX MATCHALL "dpp::[A-Za-z_][A-Za-z0-9_]*" names "${text}")
        string(REGEX MATCHALL "<dpp/[A-Za-z0-9_./]+>" headers "${text}")
        list(REMOVE_DUPLICATES names)
        set(lacked "")
        foreach(name IN LISTS headers names)
            string(REGEX REPLACE "^dpp::" "" word "${name}")
            if(name MATCHES "^<")
                string(REGEX REPLACE "^<|>$" "" word "${name}")
                if(EXISTS "${VARNOK_ROOT_DIR}/dpp-stand-in/include/${word}")
                    continue()
                endif()
            elseif(word IN_LIST known)
                continue()
            endif()
            list(APPEND lacked "${name}")
        endforeach()
        if(lacked)
            file(RELATIVE_PATH shown "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
            list(JOIN lacked ", " lacked)
            list(APPEND uses "${shown} uses ${lacked}")
        endif()
    endforeach()
    if(uses)
        list(REMOVE_DUPLICATES uses)
        list(JOIN uses "; " uses)
        message(FATAL_ERROR "varnok: no installed DPP was found, and the project's stand-in lacks what the "
            "program uses (${uses}). The stand-in holds only what the skeleton itself reaches of DPP; "
            "${_varnok_stand_in_hint}.")
    endif()
endfunction()
