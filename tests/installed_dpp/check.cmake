# Builds Varnok against a fixture DPP install, found once through its CMake
# package and once through pkg-config alone, runs the result from its build
# tree, and checks that demanding an installed DPP fails clearly without one.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P check.cmake
cmake_minimum_required(VERSION 3.21)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

function(configure build_dir)
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build_dir} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
        -DVARNOK_BUILD_TESTS=OFF ${ARGN})
    set(output "${output}" PARENT_SCOPE)
endfunction()

# Runs a varnok without LD_LIBRARY_PATH, and checks its bytes and that the
# loader took libdpp from the prefix.
function(expect_runs varnok prefix)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${varnok}
        OUTPUT_FILE ${varnok}.out RESULT_VARIABLE result)
    file(READ ${varnok}.out bytes HEX)
    if(NOT result EQUAL 0 OR NOT bytes STREQUAL "ec9e91eb8f99ed95a8")
        message(FATAL_ERROR "${varnok} exited ${result} and wrote '${bytes}'")
    endif()
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${varnok} RESOLVED_DEPENDENCIES_VAR libraries)
    if(NOT "${prefix}/lib/libdpp.so.10.0.28" IN_LIST libraries)
        message(FATAL_ERROR "${varnok} does not load ${prefix}/lib/libdpp.so.10.0.28: ${libraries}")
    endif()
endfunction()

# Builds and installs, and checks both the built and the installed program.
function(build_and_run build_dir prefix)
    run(${CMAKE_COMMAND} --build ${build_dir})
    expect_runs(${build_dir}/varnok ${prefix})
    run(${CMAKE_COMMAND} --install ${build_dir} --prefix ${build_dir}/installed)
    expect_runs(${build_dir}/installed/bin/varnok ${prefix})
endfunction()

function(expect_in text what)
    string(FIND "${text}" "${what}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected '${what}' in:\n${text}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/fixture -B ${WORK_DIR}/fixture-build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_INSTALL_PREFIX=${prefix} -DSTAND_IN_DIR=${SOURCE_DIR}/dpp-stand-in)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/fixture-build)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/fixture-build)

# Its CMake package.
configure(${WORK_DIR}/by-package -DCMAKE_PREFIX_PATH=${prefix} -DVARNOK_DPP=INSTALLED)
expect_in("${output}" "varnok: DPP: installed, CMake package in ${prefix}/lib/cmake/dpp")
build_and_run(${WORK_DIR}/by-package ${prefix})

# pkg-config alone.
find_program(PKG_CONFIG_EXECUTABLE NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG_EXECUTABLE)
    message(FATAL_ERROR "pkg-config is needed to check that DPP is found through it")
endif()
set(pc_prefix ${WORK_DIR}/prefix-pkg-config)
file(COPY ${prefix}/ DESTINATION ${pc_prefix} PATTERN cmake EXCLUDE)
file(READ ${pc_prefix}/lib/pkgconfig/dpp.pc pc)
string(REPLACE "prefix=${prefix}\n" "prefix=${pc_prefix}\n" pc "${pc}")
file(WRITE ${pc_prefix}/lib/pkgconfig/dpp.pc "${pc}")
configure(${WORK_DIR}/by-pkg-config -DCMAKE_PREFIX_PATH=${pc_prefix} -DVARNOK_DPP=INSTALLED)
expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${pc_prefix}")
build_and_run(${WORK_DIR}/by-pkg-config ${pc_prefix})

# Demanded but absent: configure fails and says what to do.
file(MAKE_DIRECTORY ${WORK_DIR}/empty)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${WORK_DIR}/empty PKG_CONFIG_PATH=
        ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/missing -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
        -DVARNOK_BUILD_TESTS=OFF -DVARNOK_DPP=INSTALLED -DCMAKE_DISABLE_FIND_PACKAGE_dpp=ON
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "configure with VARNOK_DPP=INSTALLED and no DPP succeeded:\n${output}")
endif()
expect_in("${output}" "no installed DPP 10.0.28 was found")
message(STATUS "installed DPP found through its CMake package and through pkg-config; its absence is reported")
