# Never linked: only found.
file(REMOVE_RECURSE "${openssl}")
foreach(file include/openssl/ssl.h lib/libssl.so lib/libcrypto.so)
    file(WRITE "${openssl}/${file}" "")
endforeach()
foreach(entry IN LISTS prefixes)
    string(REPLACE ":" ";" entry "${entry}")
    list(POP_FRONT entry name version libdir needs_gone)
    set(prefix "${WORK_DIR}/${name}")
    file(REMOVE_RECURSE "${prefix}")
    run(output ${CMAKE_COMMAND} -S "${configure_dir}/fixture" -B "${here}/${name}" -G "${GENERATOR}"
        "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" -DCMAKE_BUILD_TYPE=Release
        "-DCMAKE_INSTALL_PREFIX=${prefix}" "-DSTAND_IN_DIR=${SOURCE_DIR}/dpp-stand-in"
        "-DDPP_VERSION=${version}" "-DLIBDIR=${libdir}" "-DNEEDS_GONE=${needs_gone}")
    run(output ${CMAKE_COMMAND} --build "${here}/${name}" --config Release)
    run(output ${CMAKE_COMMAND} --install "${here}/${name}" --config Release)
endforeach()
# Their headers warn, as DPP's do: a build that turned the project's
# warnings on them would fail (see the package case).
file(WRITE "${here}/includes_dpp.cpp" "#include <dpp/dpp.h>\n")
execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only -Wshadow -Wsign-conversion -Werror
    -I "${WORK_DIR}/current/include" "${here}/includes_dpp.cpp" RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
    message(FATAL_ERROR "the fixture's dpp/dpp.h compiles clean under -Wshadow -Wsign-conversion")
endif()
