# What configuring Varnok does, one CASE a run, against fixture DPPs laid
# out as DPP's .deb installs itself (see fixture/). Every configure sees only
# the DPPs that its case names: none that the machine has installed, so the
# verdict is the same with or without a DPP on the machine.
#   cmake -DCASE=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -DMAKE_PROGRAM=... -P check.cmake
cmake_minimum_required(VERSION 3.22)

set(arch x86_64-linux-gnu)
set(message_bytes "ec9e91eb8f99ed95a8")
# The prefixes that CASE prefixes makes: name, DPP version, library directory.
set(prefixes "current:10.0.28:lib/${arch}" "plain:10.0.28:lib" "old:10.0.27:lib/${arch}")
set(here "${WORK_DIR}/${CASE}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect_in text what)
    string(FIND "${text}" "${what}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected '${what}' in:\n${text}")
    endif()
endfunction()

# Where a build of Release puts the program, by the kind of generator.
if(GENERATOR MATCHES "Multi-Config")
    set(release_dir "Release/")
else()
    set(release_dir "")
endif()

# OpenSSL's development files as DPP's package looks for them: found only
# where a configure names them, so that the machine's own never count.
set(openssl "${WORK_DIR}/openssl")

# configure(BUILD_DIR [FAILS] [NO_OPENSSL] [GENERATOR g MAKE_PROGRAM m] [ENV var=value...] [ARGS cmake-args...])
# Configures Varnok without its tests, hidden from the machine's own
# prefixes, pkg-config path and build flags, and with the fixture's OpenSSL
# unless NO_OPENSSL; sets output and result.
find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
function(configure build_dir)
    cmake_parse_arguments(PARSE_ARGV 1 arg "FAILS;NO_OPENSSL" "GENERATOR;MAKE_PROGRAM" "ENV;ARGS")
    if(NOT arg_GENERATOR)
        set(arg_GENERATOR "${GENERATOR}")
        set(arg_MAKE_PROGRAM "${MAKE_PROGRAM}")
    endif()
    file(MAKE_DIRECTORY "${WORK_DIR}/no-pkg-config-dir")
    if(NOT arg_NO_OPENSSL)
        list(APPEND arg_ARGS "-DOPENSSL_ROOT_DIR=${openssl}")
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_PREFIX_PATH --unset=PKG_CONFIG_PATH --unset=CXXFLAGS
            --unset=LDFLAGS "PKG_CONFIG_LIBDIR=${WORK_DIR}/no-pkg-config-dir" ${arg_ENV}
            ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build_dir}" -G "${arg_GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_MAKE_PROGRAM=${arg_MAKE_PROGRAM}"
            "-DPKG_CONFIG_EXECUTABLE=${pkg_config}" -DVARNOK_BUILD_TESTS=OFF
            -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${arg_ARGS}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(arg_FAILS AND result EQUAL 0)
        message(FATAL_ERROR "configure succeeded, but must fail: ${arg_ARGS}\n${output}")
    elseif(NOT arg_FAILS AND NOT result EQUAL 0)
        message(FATAL_ERROR "configure failed (${result}): ${arg_ARGS}\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

# Checks that a program runs on its own (no LD_LIBRARY_PATH, from another
# working directory), writes the message, loads libdpp from dpp_dir (or no
# libdpp when dpp_dir is empty), and has only absolute RUNPATH entries.
function(expect_runs program dpp_dir)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${program}"
        WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_FILE "${here}/out" RESULT_VARIABLE result)
    file(READ "${here}/out" bytes HEX)
    if(NOT result EQUAL 0 OR NOT bytes STREQUAL message_bytes)
        message(FATAL_ERROR "${program} exited ${result} and wrote '${bytes}'")
    endif()

    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${program}" RESOLVED_DEPENDENCIES_VAR libraries)
    list(FILTER libraries INCLUDE REGEX "/libdpp\\.so")
    if(dpp_dir STREQUAL "" AND libraries)
        message(FATAL_ERROR "${program} loads ${libraries}, but must need no shared DPP")
    elseif(NOT dpp_dir STREQUAL "" AND NOT libraries STREQUAL "${dpp_dir}/libdpp.so.10.0.28")
        message(FATAL_ERROR "${program} loads '${libraries}', not ${dpp_dir}/libdpp.so.10.0.28")
    endif()

    # An empty or relative entry would make the loader search the working directory.
    run(readelf -d "${program}")
    if(output MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]\n]*)\\]")
        set(entries "${CMAKE_MATCH_2}:")
        if(entries MATCHES "^:|::" OR entries MATCHES "(^|:)[^/:]")
            message(FATAL_ERROR "${program} has a RUNPATH entry that is empty or relative: [${CMAKE_MATCH_2}]")
        endif()
    endif()
endfunction()

# Builds and installs, and checks the built and the installed program.
function(build_and_run build_dir dpp_dir)
    run(${CMAKE_COMMAND} --build "${build_dir}" --config Release)
    expect_runs("${build_dir}/${release_dir}varnok" "${dpp_dir}")
    run(${CMAKE_COMMAND} --install "${build_dir}" --config Release --prefix "${build_dir}/installed")
    expect_runs("${build_dir}/installed/bin/varnok" "${dpp_dir}")
endfunction()

# A copy of a prefix that only pkg-config can find: no CMake package, and its
# dpp.pc rewritten for where the copy is, as a user does with DPP's .deb.
function(pkg_config_only_copy from to)
    file(REMOVE_RECURSE "${to}")
    file(COPY "${from}/" DESTINATION "${to}" PATTERN cmake EXCLUDE)
    file(GLOB_RECURSE pc_file "${to}/*/dpp.pc")
    file(READ "${pc_file}" pc)
    string(REPLACE " " "\\ " escaped "${to}")
    string(REGEX MATCH "prefix=[^\n]*" prefix_line "${pc}")
    string(REPLACE "${prefix_line}" "prefix=${escaped}" pc "${pc}")
    file(WRITE "${pc_file}" "${pc}")
    get_filename_component(pc_dir "${pc_file}" DIRECTORY)
    set(pc_dir "${pc_dir}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${here}")
file(MAKE_DIRECTORY "${here}")

if(CASE STREQUAL "prefixes")
    # Never linked: only found.
    file(REMOVE_RECURSE "${openssl}")
    foreach(file include/openssl/ssl.h lib/libssl.so lib/libcrypto.so)
        file(WRITE "${openssl}/${file}" "")
    endforeach()
    foreach(entry IN LISTS prefixes)
        string(REPLACE ":" ";" entry "${entry}")
        list(GET entry 0 name)
        list(GET entry 1 version)
        list(GET entry 2 libdir)
        set(prefix "${WORK_DIR}/${name}")
        file(REMOVE_RECURSE "${prefix}")
        run(${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/fixture" -B "${here}/${name}" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" -DCMAKE_BUILD_TYPE=Release
            "-DCMAKE_INSTALL_PREFIX=${prefix}" "-DSTAND_IN_DIR=${SOURCE_DIR}/dpp-stand-in"
            "-DDPP_VERSION=${version}" "-DLIBDIR=${libdir}")
        run(${CMAKE_COMMAND} --build "${here}/${name}" --config Release)
        run(${CMAKE_COMMAND} --install "${here}/${name}" --config Release)
    endforeach()

elseif(CASE STREQUAL "package")
    # AUTO takes an installed DPP over the stand-in, links without the
    # dependency that its package names but the machine lacks, and does not
    # turn the project's warnings on DPP's headers.
    set(prefix "${WORK_DIR}/current")
    configure("${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DVARNOK_WARNINGS_AS_ERRORS=ON)
    expect_in("${output}" "varnok: DPP: installed, CMake package in ${prefix}/lib/${arch}/cmake/dpp")
    expect_in("${output}" "lacks (libdpp loads its own dependencies): /nonexistent/libdpp-dependency.so")
    build_and_run("${here}/build" "${prefix}/lib/${arch}")

elseif(CASE STREQUAL "pkg_config")
    set(prefix "${here}/pkg-config only")
    pkg_config_only_copy("${WORK_DIR}/current" "${prefix}")
    configure("${here}/build" ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS -DVARNOK_WARNINGS_AS_ERRORS=ON)
    expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${prefix}")
    build_and_run("${here}/build" "${prefix}/lib/${arch}")

elseif(CASE STREQUAL "no_openssl")
    # Without OpenSSL's development files DPP's package cannot load, but its
    # pkg-config module, found through the same prefix, serves: DPP's headers
    # need nothing of OpenSSL's.
    set(prefix "${WORK_DIR}/current")
    configure("${here}/build" NO_OPENSSL ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "varnok: passing over any CMake package of DPP's: it needs OpenSSL's development files")
    expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${prefix}")
    build_and_run("${here}/build" "${prefix}/lib/${arch}")

elseif(CASE STREQUAL "package_dir")
    # dpp_DIR alone: the headers are found from the package's place, in both layouts.
    foreach(layout "current:lib/${arch}" "plain:lib")
        string(REPLACE ":" ";" layout "${layout}")
        list(GET layout 0 name)
        list(GET layout 1 libdir)
        set(dpp_dir "${WORK_DIR}/${name}/${libdir}/cmake/dpp")
        configure("${here}/${name}" ARGS "-Ddpp_DIR=${dpp_dir}" -DVARNOK_DPP=INSTALLED)
        expect_in("${output}" "varnok: DPP: installed, CMake package in ${dpp_dir}")
        run(${CMAKE_COMMAND} --build "${here}/${name}" --config Release)
    endforeach()

elseif(CASE STREQUAL "too_old")
    # DPP 10.0.27 is passed over on both routes, and refused when demanded.
    set(prefix "${WORK_DIR}/old")
    configure("${here}/package" ARGS "-DCMAKE_PREFIX_PATH=${prefix}")
    expect_in("${output}" "varnok: passing over DPP 10.0.27 in ${prefix}/lib/${arch}/cmake/dpp")
    expect_in("${output}" "varnok: DPP: the project's stand-in, as no installed DPP was found")
    configure("${here}/package-demanded" FAILS ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "no installed DPP 10.0.28 was found")
    pkg_config_only_copy("${prefix}" "${here}/pkg-config only")
    configure("${here}/pkg-config" ENV "PKG_CONFIG_PATH=${pc_dir}")
    expect_in("${output}" "varnok: DPP: the project's stand-in, as no installed DPP was found")
    configure("${here}/pkg-config-demanded" FAILS ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "no installed DPP 10.0.28 was found")

elseif(CASE STREQUAL "missing")
    configure("${here}/build" FAILS ARGS -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "varnok: VARNOK_DPP is INSTALLED, but no installed DPP 10.0.28 was found")

elseif(CASE STREQUAL "misspelt")
    configure("${here}/build" FAILS ARGS -DVARNOK_DPP=INSTALED)
    expect_in("${output}" "VARNOK_DPP is 'INSTALED'; it must be AUTO, INSTALLED or STAND_IN")

elseif(CASE STREQUAL "stand_in")
    # Linked in whole, so that the installed program needs nothing of the build tree.
    configure("${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/current" -DVARNOK_DPP=STAND_IN)
    expect_in("${output}" "varnok: DPP: the project's stand-in, as VARNOK_DPP asks")
    build_and_run("${here}/build" "")

elseif(CASE STREQUAL "default_build_type")
    # Naming no build type gives an optimised build, from either kind of
    # generator, whichever kind the suite itself was configured with.
    find_program(ninja NAMES ninja ninja-build REQUIRED)
    configure("${here}/single" GENERATOR Ninja MAKE_PROGRAM "${ninja}")
    file(STRINGS "${here}/single/CMakeCache.txt" build_type REGEX "^CMAKE_BUILD_TYPE:")
    if(NOT build_type MATCHES "=Release$")
        message(FATAL_ERROR "a single-config build that names no build type is '${build_type}'")
    endif()
    configure("${here}/multi" GENERATOR "Ninja Multi-Config" MAKE_PROGRAM "${ninja}")
    run(${CMAKE_COMMAND} --build "${here}/multi")
    if(NOT EXISTS "${here}/multi/Release/varnok")
        message(FATAL_ERROR "a multi-config build that names no configuration did not build Release")
    endif()

elseif(CASE STREQUAL "fortify")
    # A level that the user's flags set is kept: ours would redefine it, and
    # with warnings as errors fail the build.
    configure("${here}/build" ENV "CXXFLAGS=-O2 -D_FORTIFY_SOURCE=3" ARGS -DVARNOK_WARNINGS_AS_ERRORS=ON)
    run(${CMAKE_COMMAND} --build "${here}/build" --config Release)
    file(READ "${here}/build/compile_commands.json" commands)
    if(commands MATCHES "_FORTIFY_SOURCE=2")
        message(FATAL_ERROR "_FORTIFY_SOURCE=2 added to a build whose flags set level 3")
    endif()
    # Otherwise ours is added, unless the toolchain sets a level itself.
    configure("${here}/default")
    file(READ "${here}/default/compile_commands.json" commands)
    run("${CXX}" -O2 -dM -E -x c++ /dev/null)
    if(output MATCHES "_FORTIFY_SOURCE")
        if(commands MATCHES "_FORTIFY_SOURCE=2")
            message(FATAL_ERROR "_FORTIFY_SOURCE=2 added, though ${CXX} sets a level itself")
        endif()
    else()
        expect_in("${commands}" "-D_FORTIFY_SOURCE=2")
    endif()

else()
    message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()
message(STATUS "${CASE}: as expected")
