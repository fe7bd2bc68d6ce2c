# The edit loop's toolchain (the fast preset): clang++ where the machine has
# it, as clang's precompiled header keeps the template instantiations that
# DPP's inline functions need, which g++'s redoes in every rebuild; else
# the default compiler. A compiler named on the command line stands. lld
# links where it is installed, in a third of ld.bfd's time for a grown bot;
# else the default linker. Debug information is line tables only
# (BOT_EDIT_LOOP, read by the project's target settings): enough for a
# backtrace, and a fifth of a module's compile less.
if(NOT CMAKE_CXX_COMPILER)
    find_program(BOT_FAST_CXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
    if(BOT_FAST_CXX)
        set(CMAKE_CXX_COMPILER "${BOT_FAST_CXX}")
    endif()
endif()
find_program(BOT_FAST_LLD NAMES ld.lld)
if(BOT_FAST_LLD)
    foreach(kind EXE SHARED MODULE)
        set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
    endforeach()
endif()
set(BOT_EDIT_LOOP ON)
