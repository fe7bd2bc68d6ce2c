# Every CMAKE_PREFIX_PATH entry that holds no DPP at all, said as such: a
# misspelt path, or DPP's .deb unpacked and its directory named instead of
# the usr/ inside it, would otherwise leave only the line of the DPP used.
function(_bot_report_empty_prefixes)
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
        message(STATUS "${PROJECT_NAME}: no DPP in CMAKE_PREFIX_PATH entry '${entry}': ${why}")
    endforeach()
endfunction()
