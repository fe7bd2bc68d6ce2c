# The stand-in guard: a bot that uses more of DPP than the stand-in holds
# is told so in one line, rather than by the compiler at length. It works
# two ways, as each catches what the other cannot: configure reads the
# program's sources for DPP's names (bot_check_stand_in_use), which
# sees a use before anything is built; a compile launcher reads a failed
# compile's errors, which sees what no reading of the sources finds (a
# name that a macro or a header from elsewhere brings) and a build that
# BOT_DPP=STAND_IN let through.

set(_bot_stand_in_hint "a bot that uses more needs DPP ${BOT_DPP_VERSION} installed, \
or its prefix named with -DCMAKE_PREFIX_PATH=<prefix>/usr (see BUILDING.md)")

# Against the stand-in, a compile of target that fails on a name of DPP's
# says that the stand-in lacks it; a launcher the user set (ccache,
# distcc) still runs, after it.
function(_bot_guard_stand_in_compile target)
    get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
    if(NOT launcher)
        set(launcher "")
    endif()
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
        "${BOT_ROOT_DIR}/cmake/scripts/stand-in-compile" "${PROJECT_NAME}" ${launcher})
endfunction()

# Where no DPP was found, a program whose own sources (those listed, and
# those under include/ beside them, which the program's one unit takes in)
# use a name of DPP's that the stand-in lacks cannot build: configure says
# so, rather than the compiler at length. BOT_DPP=STAND_IN builds anyway.
function(bot_check_stand_in_use target)
    if(BOT_DPP_IS_INSTALLED OR NOT BOT_DPP STREQUAL "AUTO")
        return()
    endif()
    file(GLOB_RECURSE stand_in_headers "${BOT_ROOT_DIR}/dpp-stand-in/include/*.h")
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
                if(EXISTS "${BOT_ROOT_DIR}/dpp-stand-in/include/${word}")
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
        message(FATAL_ERROR "${PROJECT_NAME}: no installed DPP was found, and the project's stand-in lacks what the "
            "program uses (${uses}). The stand-in holds only what the skeleton itself reaches of DPP; "
            "${_bot_stand_in_hint}.")
    endif()
endfunction()
