# The edit loop's compiler (the fast preset): clang++ where the machine has
# it, as clang's precompiled header keeps the template instantiations that
# DPP's inline functions need, which g++'s redoes in every rebuild; else
# the default compiler. A compiler named on the command line stands.
if(NOT CMAKE_CXX_COMPILER)
    find_program(VARNOK_FAST_CXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
    if(VARNOK_FAST_CXX)
        set(CMAKE_CXX_COMPILER "${VARNOK_FAST_CXX}")
    endif()
endif()
