# A level that the user's flags set, in any of the places flags go, or
# that the toolchain sets when optimising, is kept: ours would redefine
# it, and with warnings as errors fail the build.
wrapped_compiler(compiler fortifying-cxx "-D_FORTIFY_SOURCE=3" "")
# One way a line, its words split at "|".
set(ways
    "ENV|CXXFLAGS=-O2 -D_FORTIFY_SOURCE=3|ARGS"
    "ARGS|-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3"
    "ARGS|-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -D_FORTIFY_SOURCE=3"
    "ARGS|-DCMAKE_CXX_COMPILER=${compiler}")
set(n 0)
foreach(way IN LISTS ways)
    math(EXPR n "${n} + 1")
    string(REPLACE "|" ";" way "${way}")
    configure(output "${here}/${n}" ${way} -DBOT_WARNINGS_AS_ERRORS=ON)
    run(output ${CMAKE_COMMAND} --build "${here}/${n}" --config Release)
    read_build_commands(compile link "${here}/${n}")
    expect_not_in("${compile}" "_FORTIFY_SOURCE=2")
endforeach()
# Otherwise ours is added, unless the toolchain sets a level itself.
configure(output "${here}/default")
read_build_commands(compile link "${here}/default")
run(output "${CXX}" -O2 -dM -E -x c++ /dev/null)
if(output MATCHES "_FORTIFY_SOURCE")
    expect_not_in("${compile}" "_FORTIFY_SOURCE=2")
else()
    expect_in("${compile}" "-D_FORTIFY_SOURCE=2")
endif()
