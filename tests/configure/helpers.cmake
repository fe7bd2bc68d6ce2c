# The helpers of the configure tests' cases, included by run_case.cmake.
# Each fails on arguments it does not use, and returns what it finds into
# a variable that the caller names.

# run(OUT COMMAND...): runs COMMAND, which must succeed; OUT is what it said.
function(run out)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${said}")
    endif()
    set(${out} "${said}" PARENT_SCOPE)
endfunction()

# Every helper fails on arguments it does not use: an expectation passed to
# one that drops it would otherwise pass unseen.
function(_uses_all helper)
    if(ARGC GREATER 1)
        message(FATAL_ERROR "${helper} does not use these arguments: ${ARGN}")
    endif()
endfunction()

# Where WHAT is in TEXT, -1 if nowhere. CMake wraps an error's text to its
# width, so any run of whitespace counts as one space.
function(_position_in at text what)
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    string(REGEX REPLACE "[ \t\r\n]+" " " what "${what}")
    string(FIND "${text}" "${what}" position)
    set(${at} ${position} PARENT_SCOPE)
endfunction()

# expect_in(TEXT PART...): the parts, joined, are in TEXT. A long
# expectation is written in parts, none of which may be dropped.
function(expect_in text)
    set(what "")
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last})
        string(APPEND what "${ARGV${i}}")
    endforeach()
    _position_in(at "${text}" "${what}")
    if(at EQUAL -1)
        message(FATAL_ERROR "expected '${what}' in:\n${text}")
    endif()
endfunction()

# configure(OUT BUILD_DIR [FAILS] [NO_OPENSSL] [SOURCE dir] [GENERATOR g MAKE_PROGRAM m]
#           [ENV var=value...] [ARGS cmake-args...])
# Configures project/ (or SOURCE), hidden from the machine's own
# prefixes, pkg-config path and build flags, and with the fixture's OpenSSL
# unless NO_OPENSSL; it must succeed, or with FAILS fail. OUT is what it
# said.
function(configure out build_dir)
    cmake_parse_arguments(PARSE_ARGV 2 arg "FAILS;NO_OPENSSL" "SOURCE;GENERATOR;MAKE_PROGRAM" "ENV;ARGS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "configure(): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_SOURCE)
        set(arg_SOURCE "${configure_dir}/project")
    endif()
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
            ${CMAKE_COMMAND} -S "${arg_SOURCE}" -B "${build_dir}" -G "${arg_GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_MAKE_PROGRAM=${arg_MAKE_PROGRAM}"
            "-DPKG_CONFIG_EXECUTABLE=${pkg_config}" "-DCMAKE_AR=${ar}" "-DCMAKE_RANLIB=${ranlib}" "-DBOT_GZIP=${gzip}"
            -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${arg_ARGS}
        RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(arg_FAILS AND result EQUAL 0)
        message(FATAL_ERROR "configure succeeded, but must fail: ${arg_ARGS}\n${said}")
    elseif(NOT arg_FAILS AND NOT result EQUAL 0)
        message(FATAL_ERROR "configure failed (${result}): ${arg_ARGS}\n${said}")
    endif()
    set(${out} "${said}" PARENT_SCOPE)
endfunction()

# runpath_of(OUT PROGRAM): PROGRAM's RUNPATH or old-style RPATH, as readelf
# shows it ("" for none).
function(runpath_of out program)
    _uses_all(runpath_of ${ARGN})
    run(output readelf -d "${program}")
    set(entries "")
    if(output MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]\n]*)\\]")
        set(entries "${CMAKE_MATCH_2}")
    endif()
    set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Checks that a program runs on its own (no LD_LIBRARY_PATH, from another
# working directory), writes the message, loads libdpp from dpp_dir (or no
# libdpp when dpp_dir is empty), and has only absolute RUNPATH entries.
function(expect_runs program dpp_dir)
    _uses_all(expect_runs ${ARGN})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${program}"
        WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_FILE "${here}/out" RESULT_VARIABLE result)
    file(READ "${here}/out" bytes HEX)
    if(NOT result EQUAL 0 OR NOT bytes STREQUAL message_bytes)
        message(FATAL_ERROR "${program} exited ${result} and wrote '${bytes}'")
    endif()

    # The loader's answer is a resolved path; so is the one it must be.
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${program}" RESOLVED_DEPENDENCIES_VAR libraries)
    list(FILTER libraries INCLUDE REGEX "/libdpp\\.so")
    if(dpp_dir STREQUAL "" AND libraries)
        message(FATAL_ERROR "${program} loads ${libraries}, but must need no shared DPP")
    elseif(NOT dpp_dir STREQUAL "")
        file(REAL_PATH "${libraries}" loaded)
        file(REAL_PATH "${dpp_dir}/libdpp.so.10.0.28" expected)
        if(NOT libraries OR NOT loaded STREQUAL expected)
            message(FATAL_ERROR "${program} loads '${libraries}', not ${dpp_dir}/libdpp.so.10.0.28")
        endif()
    endif()

    # An empty or relative entry would make the loader search the working directory.
    runpath_of(runpath "${program}")
    if(NOT runpath STREQUAL "")
        if("${runpath}:" MATCHES "^:|::" OR runpath MATCHES "(^|:)[^/:]")
            message(FATAL_ERROR "${program} has a RUNPATH entry that is empty or relative: [${runpath}]")
        endif()
    endif()
endfunction()

function(expect_runpath program expected)
    _uses_all(expect_runpath ${ARGN})
    runpath_of(runpath "${program}")
    if(NOT runpath STREQUAL expected)
        message(FATAL_ERROR "${program} has RUNPATH [${runpath}], not [${expected}]")
    endif()
endfunction()

# read_build_commands(COMPILE LINK BUILD_DIR): what the build of BUILD_DIR
# compiles and links with.
function(read_build_commands compile_out link_out build_dir)
    _uses_all(read_build_commands ${ARGN})
    file(READ "${build_dir}/compile_commands.json" compile)
    # Ninja's, Ninja Multi-Config's and Makefiles' link lines.
    file(GLOB_RECURSE link_files "${build_dir}/build.ninja" "${build_dir}/CMakeFiles/impl-*.ninja"
        "${build_dir}/link.txt")
    set(link "")
    foreach(link_file IN LISTS link_files)
        file(READ "${link_file}" text)
        string(APPEND link "${text}")
    endforeach()
    set(${compile_out} "${compile}" PARENT_SCOPE)
    set(${link_out} "${link}" PARENT_SCOPE)
endfunction()

# expect_not_in(TEXT WHAT): WHAT is nowhere in TEXT.
function(expect_not_in text what)
    _uses_all(expect_not_in ${ARGN})
    _position_in(at "${text}" "${what}")
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "did not expect '${what}' in:\n${text}")
    endif()
endfunction()

# Of the trees ROOT/<each of the rest>, TEXT names CHOSEN's ROOT/CHOSEN/PART
# and nothing at all of the others'.
function(expect_only_tree text root chosen part)
    foreach(other IN LISTS ARGN)
        if(other STREQUAL chosen)
            expect_in("${text}" "${root}/${other}/${part}")
        else()
            expect_not_in("${text}" "${root}/${other}/")
        endif()
    endforeach()
endfunction()

# A compiler that stands for another toolchain: it runs CXX with extra
# arguments, given as shell words, when it compiles with optimisation
# (when_optimising) or when it links (when_linking).
function(wrapped_compiler out name when_optimising when_linking)
    _uses_all(wrapped_compiler ${ARGN})
    set(script "${WORK_DIR}/${name}")
    file(WRITE "${script}" "#!/bin/sh
compiling=no optimising=no
for arg; do
    case $arg in
    -c) compiling=yes ;;
    -O|-O[1-3s]|-Ofast) optimising=yes ;;
    esac
done
if [ $optimising = yes ]; then set -- ${when_optimising} \"$@\"; fi
if [ $compiling = no ]; then set -- \"$@\" ${when_linking}; fi
exec '${CXX}' \"$@\"
")
    file(CHMOD "${script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(${out} "${script}" PARENT_SCOPE)
endfunction()

# Builds and installs, and checks the built and the installed program.
function(build_and_run build_dir dpp_dir)
    _uses_all(build_and_run ${ARGN})
    run(output ${CMAKE_COMMAND} --build "${build_dir}" --config Release)
    expect_runs("${build_dir}/${release_dir}probe" "${dpp_dir}")
    run(output ${CMAKE_COMMAND} --install "${build_dir}" --config Release --prefix "${build_dir}/installed")
    expect_runs("${build_dir}/installed/bin/probe" "${dpp_dir}")
endfunction()

# pkg_config_only_copy(DIR FILE FROM TO [REWRITE]): a copy at TO of the
# prefix FROM that only pkg-config can find: no CMake package, and, with
# REWRITE, its dpp.pc rewritten for where the copy is, as a user may do
# with DPP's .deb; without, dpp.pc names the fixture's own prefix. DIR and
# FILE are the copy's dpp.pc directory and file.
function(pkg_config_only_copy dir_out file_out from to)
    set(unused ${ARGN})
    list(REMOVE_ITEM unused REWRITE)
    _uses_all(pkg_config_only_copy ${unused})
    file(REMOVE_RECURSE "${to}")
    file(COPY "${from}/" DESTINATION "${to}" PATTERN cmake EXCLUDE)
    file(GLOB_RECURSE pc_file "${to}/*/dpp.pc")
    if(ARGV4 STREQUAL "REWRITE")
        set_pc_variable("${pc_file}" prefix "${to}")
    endif()
    get_filename_component(pc_dir "${pc_file}" DIRECTORY)
    set(${dir_out} "${pc_dir}" PARENT_SCOPE)
    set(${file_out} "${pc_file}" PARENT_SCOPE)
endfunction()

# Sets NAME=VALUE in the dpp.pc PC_FILE, in place of its own line.
function(set_pc_variable pc_file name value)
    _uses_all(set_pc_variable ${ARGN})
    file(READ "${pc_file}" pc)
    # pkg-config reads a backslash before a space as part of the value.
    string(REPLACE " " "\\ " value "${value}")
    string(REGEX MATCH "(^|\n)${name}=[^\n]*" line "${pc}")
    if(line STREQUAL "")
        message(FATAL_ERROR "${pc_file} sets no ${name}")
    endif()
    string(REGEX REPLACE "^\n" "" line "${line}")
    string(REPLACE "${line}" "${name}=${value}" pc "${pc}")
    file(WRITE "${pc_file}" "${pc}")
endfunction()
