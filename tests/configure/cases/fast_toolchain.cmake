# The fast preset's toolchain takes a clang++ that it finds only where
# no compiler is named: one named with -DCMAKE_CXX_COMPILER, as every
# configure here names one, stands.
file(MAKE_DIRECTORY "${here}/bin")
file(WRITE "${here}/bin/clang++" "#!/bin/sh\nexec \"${CXX}\" \"$@\"\n")
file(CHMOD "${here}/bin/clang++" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
configure(output "${here}/build" ARGS "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/FastToolchain.cmake"
    "-DCMAKE_PROGRAM_PATH=${here}/bin")
file(STRINGS "${here}/build/CMakeCache.txt" compiler REGEX "^CMAKE_CXX_COMPILER:")
string(REGEX REPLACE "^[^=]*=" "" compiler "${compiler}")
if(NOT compiler STREQUAL CXX)
    message(FATAL_ERROR "the fast toolchain replaced the compiler named, ${CXX}: ${compiler}")
endif()
