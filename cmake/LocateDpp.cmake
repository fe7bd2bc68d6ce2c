# Finds an installed DPP of BOT_DPP_VERSION or later, unless BOT_DPP
# asks for the stand-in: its CMake package, else its pkg-config module. The
# one result: _bot_dpp_found, and where it was found,
# _bot_dpp_where (as configure names it) and _bot_dpp_library (the
# library's path), with the interface target bot_dpp linked to it.

# DPP's CMake package. Sets _bot_dpp_found and, when found, links
# bot_dpp to it and sets _bot_dpp_where and _bot_dpp_library.
function(_bot_find_dpp_package)
    set(_bot_dpp_found FALSE PARENT_SCOPE)
    # DPP's package demands OpenSSL's development files, and ends configure
    # where they are missing, though DPP's headers need nothing of OpenSSL's.
    # Without them DPP is looked for through pkg-config alone.
    find_package(OpenSSL QUIET)
    if(NOT OpenSSL_FOUND)
        message(STATUS "${PROJECT_NAME}: passing over any CMake package of DPP's: it needs OpenSSL's development files "
            "(libssl-dev), which this machine lacks")
        return()
    endif()
    find_package(dpp CONFIG QUIET)
    if(NOT dpp_FOUND OR NOT TARGET dpp::dpp)
        if(dpp_DIR)
            message(STATUS "${PROJECT_NAME}: passing over DPP's CMake package in ${dpp_DIR}: it did not load")
        endif()
        return()
    endif()
    if(DEFINED dpp_VERSION AND NOT dpp_VERSION STREQUAL "" AND dpp_VERSION VERSION_LESS BOT_DPP_VERSION)
        message(STATUS "${PROJECT_NAME}: passing over DPP ${dpp_VERSION} in ${dpp_DIR}: ${BOT_DPP_VERSION} or later is needed")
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
        message(STATUS "${PROJECT_NAME}: passing over DPP's CMake package in ${dpp_DIR}: dpp/dpp.h was not found beside it")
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
            message(STATUS "${PROJECT_NAME}: not linking what DPP's CMake package names but this machine lacks "
                "(libdpp loads its own dependencies): ${missing}")
        endif()
    endif()

    target_link_libraries(bot_dpp INTERFACE dpp::dpp)
    # A dependency's headers are not ours to warn about.
    target_include_directories(bot_dpp SYSTEM INTERFACE "${include_dir}")
    get_target_property(library dpp::dpp LOCATION)
    set(_bot_dpp_found TRUE PARENT_SCOPE)
    set(_bot_dpp_where "CMake package in ${dpp_DIR}" PARENT_SCOPE)
    set(_bot_dpp_library "${library}" PARENT_SCOPE)
endfunction()

# DPP's pkg-config module, with the same results as the package.
function(_bot_find_dpp_pkg_config)
    set(_bot_dpp_found FALSE PARENT_SCOPE)
    find_package(PkgConfig QUIET)
    if(NOT PKG_CONFIG_FOUND)
        return()
    endif()
    # pkg_check_modules keeps a module it found once, even when the search
    # path has changed since; the choice must follow this configure's path.
    unset(__pkg_config_checked_BOT_PC_DPP CACHE)
    pkg_check_modules(BOT_PC_DPP QUIET "dpp>=${BOT_DPP_VERSION}")
    if(NOT BOT_PC_DPP_FOUND)
        return()
    endif()
    pkg_get_variable(pc_dir dpp pcfiledir)
    set(prefix "${BOT_PC_DPP_PREFIX}")
    set(include_dir "${BOT_PC_DPP_INCLUDEDIR}")
    set(library_dir "${BOT_PC_DPP_LIBDIR}")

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
        message(STATUS "${PROJECT_NAME}: passing over DPP's pkg-config module in ${pc_dir}: ${why}")
        return()
    endif()
    target_link_libraries(bot_dpp INTERFACE "${library}")
    target_include_directories(bot_dpp SYSTEM INTERFACE "${found_include_dir}")
    target_compile_options(bot_dpp INTERFACE ${BOT_PC_DPP_CFLAGS_OTHER})
    set(_bot_dpp_found TRUE PARENT_SCOPE)
    set(_bot_dpp_where "pkg-config module dpp ${BOT_PC_DPP_VERSION} in ${prefix}" PARENT_SCOPE)
    set(_bot_dpp_library "${library}" PARENT_SCOPE)
endfunction()

set(_bot_dpp_found FALSE)
if(NOT BOT_DPP STREQUAL "STAND_IN")
    _bot_find_dpp_package()
    if(NOT _bot_dpp_found)
        _bot_find_dpp_pkg_config()
    endif()
endif()
