# What configuring Varnok does, one CASE a run, against fixture DPPs laid
# out as DPP's .deb installs itself (see fixture/). Each configures project/,
# the build machinery with a probe program of its own, so that the verdict
# holds whatever of DPP the bot's own sources use. Every configure sees only
# the DPPs that its case names: none that the machine has installed, so the
# verdict is the same with or without a DPP on the machine.
#   cmake -DCASE=... [-DCALL=...] -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -DMAKE_PROGRAM=... -P check.cmake
cmake_minimum_required(VERSION 3.22)

set(arch x86_64-linux-gnu)
set(message_bytes "ec9e91eb8f99ed95a8")
# The prefixes that CASE prefixes makes: name, DPP version, library
# directory, whether libdpp needs a library that is not installed.
set(prefixes "current:10.0.28:lib/${arch}:OFF" "plain:10.0.28:lib:OFF" "old:10.0.27:lib/${arch}:OFF"
    "needy:10.0.28:lib/${arch}:ON" "sixty-four:10.0.28:lib64:OFF")
set(here "${WORK_DIR}/${CASE}")
if(CALL)
    string(APPEND here "-${CALL}")
endif()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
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

# Where a build of Release puts the program, by the kind of generator.
if(GENERATOR MATCHES "Multi-Config")
    set(release_dir "Release/")
else()
    set(release_dir "")
endif()

# OpenSSL's development files as DPP's package looks for them: found only
# where a configure names them, so that the machine's own never count.
set(openssl "${WORK_DIR}/openssl")

# configure(BUILD_DIR [FAILS] [NO_OPENSSL] [SOURCE dir] [GENERATOR g MAKE_PROGRAM m] [ENV var=value...]
#           [ARGS cmake-args...])
# Configures project/ (or SOURCE), hidden from the machine's own
# prefixes, pkg-config path and build flags, and with the fixture's OpenSSL
# unless NO_OPENSSL; sets output and result.
find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
# Named, as CMake looks for the first two beside a compiler, which may be a
# wrapper here, and the machine's own paths are hidden.
find_program(ar NAMES ar REQUIRED)
find_program(ranlib NAMES ranlib REQUIRED)
find_program(gzip NAMES gzip REQUIRED)
function(configure build_dir)
    cmake_parse_arguments(PARSE_ARGV 1 arg "FAILS;NO_OPENSSL" "SOURCE;GENERATOR;MAKE_PROGRAM" "ENV;ARGS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "configure(): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_SOURCE)
        set(arg_SOURCE "${CMAKE_CURRENT_LIST_DIR}/project")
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
            "-DPKG_CONFIG_EXECUTABLE=${pkg_config}" "-DCMAKE_AR=${ar}" "-DCMAKE_RANLIB=${ranlib}" "-DVARNOK_GZIP=${gzip}"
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

# The RUNPATH of program, as readelf shows it ("" for none).
function(runpath_of program)
    _uses_all(runpath_of ${ARGN})
    run(readelf -d "${program}")
    set(entries "")
    if(output MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]\n]*)\\]")
        set(entries "${CMAKE_MATCH_2}")
    endif()
    set(runpath "${entries}" PARENT_SCOPE)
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
    runpath_of("${program}")
    if(NOT runpath STREQUAL "")
        if("${runpath}:" MATCHES "^:|::" OR runpath MATCHES "(^|:)[^/:]")
            message(FATAL_ERROR "${program} has a RUNPATH entry that is empty or relative: [${runpath}]")
        endif()
    endif()
endfunction()

function(expect_runpath program expected)
    _uses_all(expect_runpath ${ARGN})
    runpath_of("${program}")
    if(NOT runpath STREQUAL expected)
        message(FATAL_ERROR "${program} has RUNPATH [${runpath}], not [${expected}]")
    endif()
endfunction()

# What the build of build_dir compiles and links with.
function(read_build_commands build_dir)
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
    set(compile "${compile}" PARENT_SCOPE)
    set(link "${link}" PARENT_SCOPE)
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
function(wrapped_compiler name when_optimising when_linking)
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
    set(compiler "${script}" PARENT_SCOPE)
endfunction()

# Builds and installs, and checks the built and the installed program.
function(build_and_run build_dir dpp_dir)
    _uses_all(build_and_run ${ARGN})
    run(${CMAKE_COMMAND} --build "${build_dir}" --config Release)
    expect_runs("${build_dir}/${release_dir}varnok" "${dpp_dir}")
    run(${CMAKE_COMMAND} --install "${build_dir}" --config Release --prefix "${build_dir}/installed")
    expect_runs("${build_dir}/installed/bin/varnok" "${dpp_dir}")
endfunction()

# A copy of a prefix that only pkg-config can find: no CMake package, and,
# with REWRITE, its dpp.pc rewritten for where the copy is, as a user may do
# with DPP's .deb; without, dpp.pc names the fixture's own prefix.
function(pkg_config_only_copy from to)
    set(unused ${ARGN})
    list(REMOVE_ITEM unused REWRITE)
    _uses_all(pkg_config_only_copy ${unused})
    file(REMOVE_RECURSE "${to}")
    file(COPY "${from}/" DESTINATION "${to}" PATTERN cmake EXCLUDE)
    file(GLOB_RECURSE pc_file "${to}/*/dpp.pc")
    if(ARGV2 STREQUAL "REWRITE")
        set_pc_variable("${pc_file}" prefix "${to}")
    endif()
    get_filename_component(pc_dir "${pc_file}" DIRECTORY)
    set(pc_dir "${pc_dir}" PARENT_SCOPE)
    set(pc_file "${pc_file}" PARENT_SCOPE)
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
        list(GET entry 3 needs_gone)
        set(prefix "${WORK_DIR}/${name}")
        file(REMOVE_RECURSE "${prefix}")
        run(${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/fixture" -B "${here}/${name}" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" -DCMAKE_BUILD_TYPE=Release
            "-DCMAKE_INSTALL_PREFIX=${prefix}" "-DSTAND_IN_DIR=${SOURCE_DIR}/dpp-stand-in"
            "-DDPP_VERSION=${version}" "-DLIBDIR=${libdir}" "-DNEEDS_GONE=${needs_gone}")
        run(${CMAKE_COMMAND} --build "${here}/${name}" --config Release)
        run(${CMAKE_COMMAND} --install "${here}/${name}" --config Release)
    endforeach()
    # Their headers warn, as DPP's do: a build that turned the project's
    # warnings on them would fail (see the package case).
    file(WRITE "${here}/includes_dpp.cpp" "#include <dpp/dpp.h>\n")
    execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only -Wshadow -Wsign-conversion -Werror
        -I "${WORK_DIR}/current/include" "${here}/includes_dpp.cpp" RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(result EQUAL 0)
        message(FATAL_ERROR "the fixture's dpp/dpp.h compiles clean under -Wshadow -Wsign-conversion")
    endif()

elseif(CASE STREQUAL "package")
    # AUTO takes an installed DPP over the stand-in, links without the
    # dependency path that its package names but the machine lacks (and with
    # the target and -l name that it also names), and does not turn the
    # project's warnings on DPP's headers. The prefix is named through a
    # symlink, as a "current" link is: the RUNPATH names it as named, so that
    # re-pointing the link switches DPP.
    set(prefix "${WORK_DIR}/current-link")
    file(CREATE_LINK "${WORK_DIR}/current" "${prefix}" SYMBOLIC)
    configure("${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DVARNOK_WARNINGS_AS_ERRORS=ON)
    expect_in("${output}" "varnok: DPP: installed, CMake package in ${prefix}/lib/${arch}/cmake/dpp")
    expect_in("${output}" "lacks (libdpp loads its own dependencies): /nonexistent/libdpp-dependency.so\n")
    read_build_commands("${here}/build")
    expect_in("${compile}" "-DDPP_FIXTURE_TARGET_DEPENDENCY")
    expect_in("${link}" " -lm")
    build_and_run("${here}/build" "${prefix}/lib/${arch}")
    expect_runpath("${here}/build/${release_dir}varnok" "${prefix}/lib/${arch}")
    expect_runpath("${here}/build/installed/bin/varnok" "${prefix}/lib/${arch}")

elseif(CASE STREQUAL "searched_by_loader")
    # A DPP in a directory that the toolchain links from by default gets no
    # RUNPATH, however its path is spelt: a RUNPATH would outrank the
    # loader's own configuration. The toolchain here links from the fixture's
    # library directory, as the system's compiler does from /usr/lib/<arch>.
    # CMake reads the toolchain's directories from its link line, which
    # cannot carry a space; the system's own have none.
    set(temp "$ENV{TMPDIR}")
    if(NOT temp)
        set(temp /tmp)
    endif()
    string(MD5 id "${WORK_DIR}")
    set(toolchain_dir "${temp}/varnok-configure-test-${id}")
    file(REMOVE "${toolchain_dir}")
    file(CREATE_LINK "${WORK_DIR}/current/lib/${arch}" "${toolchain_dir}" SYMBOLIC)
    wrapped_compiler(linking-from-dpp-cxx "" "-L${toolchain_dir}")
    file(CREATE_LINK "${WORK_DIR}/current" "${here}/current-link" SYMBOLIC)
    foreach(prefix "${WORK_DIR}/current" "${here}/current-link" "${WORK_DIR}/old/../current")
        string(MD5 name "${prefix}")
        configure("${here}/${name}" ARGS "-DCMAKE_CXX_COMPILER=${compiler}" "-DCMAKE_PREFIX_PATH=${prefix}")
        expect_in("${output}" "varnok: DPP: installed, CMake package in ")
        run(${CMAKE_COMMAND} --build "${here}/${name}" --config Release)
        expect_runpath("${here}/${name}/${release_dir}varnok" "")
    endforeach()
    file(REMOVE "${toolchain_dir}")

elseif(CASE STREQUAL "pkg_config")
    # A dpp.pc rewritten for where its copy is; its compile flags are kept.
    set(prefix "${here}/pkg-config only")
    pkg_config_only_copy("${WORK_DIR}/current" "${prefix}" REWRITE)
    configure("${here}/build" ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS -DVARNOK_WARNINGS_AS_ERRORS=ON)
    expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${prefix}")
    read_build_commands("${here}/build")
    expect_in("${compile}" "-DDPP_FIXTURE_PC_FLAG")
    build_and_run("${here}/build" "${prefix}/lib/${arch}")

elseif(CASE STREQUAL "pkg_config_unpacked")
    # DPP's .deb unpacked under a prefix: its dpp.pc still says /usr, and
    # headers and library are taken from the tree that dpp.pc sits in, found
    # through CMAKE_PREFIX_PATH as through PKG_CONFIG_PATH. The tree named
    # by a dpp.pc that sits elsewhere must hold both, or it is passed over.
    set(prefix "${here}/unpacked")
    pkg_config_only_copy("${WORK_DIR}/current" "${prefix}")
    configure("${here}/build" NO_OPENSSL ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${prefix}\n")
    build_and_run("${here}/build" "${prefix}/lib/${arch}")

    set(headerless "${here}/pc file only")
    file(COPY "${prefix}/lib" DESTINATION "${headerless}")
    file(GLOB_RECURSE pc_file "${headerless}/*/dpp.pc")
    set_pc_variable("${pc_file}" prefix "${WORK_DIR}/nowhere")
    # DPP with its library in lib64, unpacked the same way.
    pkg_config_only_copy("${WORK_DIR}/sixty-four" "${here}/lib64 tree")
    configure("${here}/lib64" ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${here}/lib64 tree\n")
    build_and_run("${here}/lib64" "${here}/lib64 tree/lib64")

    # A dpp.pc kept apart from DPP's tree, in a lib/pkgconfig of a tree that
    # holds no DPP, names DPP's own prefix, which serves.
    set(apart "${here}/pc kept apart")
    file(COPY "${WORK_DIR}/current/lib/${arch}/pkgconfig/dpp.pc" DESTINATION "${apart}/lib/pkgconfig")
    configure("${here}/apart" ENV "PKG_CONFIG_PATH=${apart}/lib/pkgconfig")
    expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${WORK_DIR}/current\n")

    configure("${here}/headerless" ARGS "-DCMAKE_PREFIX_PATH=${headerless}")
    expect_in("${output}" "varnok: passing over DPP's pkg-config module in ${headerless}/lib/${arch}/pkgconfig: "
        "dpp/dpp.h is not in '${WORK_DIR}/nowhere/include'")
    expect_in("${output}" "varnok: DPP: the project's stand-in, as no installed DPP was found")

    # In a tree so unpacked, a directory that dpp.pc puts outside its prefix
    # stays where it is; one that holds no DPP passes the module over, with
    # what it lacks.
    set(ways
        "includedir|${WORK_DIR}/nowhere/include|: dpp/dpp.h is not in '${WORK_DIR}/nowhere/include'"
        "libdir|${WORK_DIR}/nowhere/lib|: its library is not in '${WORK_DIR}/nowhere/lib'"
        "includedir|${WORK_DIR}/plain/include|varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${here}/moved")
    set(n 0)
    foreach(way IN LISTS ways)
        math(EXPR n "${n} + 1")
        string(REPLACE "|" ";" way "${way}")
        list(GET way 0 name)
        list(GET way 1 dir)
        list(GET way 2 expected)
        pkg_config_only_copy("${WORK_DIR}/current" "${here}/moved")
        set_pc_variable("${pc_file}" ${name} "${dir}")
        configure("${here}/moved-${n}" ENV "PKG_CONFIG_PATH=${pc_dir}")
        expect_in("${output}" "${expected}")
    endforeach()
    read_build_commands("${here}/moved-${n}")
    expect_only_tree("${compile}" "${WORK_DIR}" plain include plain current)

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
    # dpp_DIR alone: the headers are found from the package's place, in both
    # layouts; naming another package in the same build directory brings
    # that package's headers with its library.
    foreach(layout "current:lib/${arch}" "plain:lib")
        string(REPLACE ":" ";" layout "${layout}")
        list(GET layout 0 name)
        list(GET layout 1 libdir)
        set(dpp_dir "${WORK_DIR}/${name}/${libdir}/cmake/dpp")
        configure("${here}/build" ARGS "-Ddpp_DIR=${dpp_dir}" -DVARNOK_DPP=INSTALLED)
        expect_in("${output}" "varnok: DPP: installed, CMake package in ${dpp_dir}")
        read_build_commands("${here}/build")
        expect_only_tree("${compile}" "${WORK_DIR}" ${name} include current plain)
        run(${CMAKE_COMMAND} --build "${here}/build" --config Release)
        expect_runpath("${here}/build/${release_dir}varnok" "${WORK_DIR}/${name}/${libdir}")
    endforeach()

elseif(CASE STREQUAL "needs_missing")
    # A libdpp whose own run-time libraries the machine lacks is named with
    # them before any link fails, on either route.
    set(prefix "${WORK_DIR}/needy")
    configure("${here}/package" FAILS ARGS "-DCMAKE_PREFIX_PATH=${prefix}")
    expect_in("${output}" "varnok: DPP's ${prefix}/lib/${arch}/libdpp.so.10.0.28 needs libvarnok_fixture_gone.so, "
        "libvarnok_fixture_gone_too.so, which this machine lacks")
    configure("${here}/pkg-config" FAILS NO_OPENSSL ARGS "-DCMAKE_PREFIX_PATH=${prefix}")
    expect_in("${output}" "needs libvarnok_fixture_gone.so, libvarnok_fixture_gone_too.so, which this machine lacks")

elseif(CASE STREQUAL "empty_prefixes")
    # Prefixes that hold no DPP are named, each with why; one that holds it
    # one level down, as DPP's .deb unpacks under usr/, with the path to name.
    set(unpacked "${here}/unpacked")
    file(COPY "${WORK_DIR}/current/" DESTINATION "${unpacked}/usr")
    set(entries "${here}/nonexistent/usr" "${unpacked}" "${here}")
    list(JOIN entries "\;" entries)
    configure("${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${entries}")
    expect_in("${output}" "varnok: no DPP in CMAKE_PREFIX_PATH entry '${here}/nonexistent/usr': it does not exist")
    expect_in("${output}" "varnok: no DPP in CMAKE_PREFIX_PATH entry '${unpacked}': DPP's tree is its usr/, "
        "as DPP's .deb unpacks: name '${unpacked}/usr'")
    expect_in("${output}" "varnok: no DPP in CMAKE_PREFIX_PATH entry '${here}': it holds neither")
    expect_in("${output}" "varnok: DPP: the project's stand-in, as no installed DPP was found")
    # As a shell sets it, the entries split at ':'.
    configure("${here}/from-env" ENV "CMAKE_PREFIX_PATH=${here}/first/usr:${here}/second/usr")
    expect_in("${output}" "varnok: no DPP in CMAKE_PREFIX_PATH entry '${here}/first/usr': it does not exist")
    expect_in("${output}" "varnok: no DPP in CMAKE_PREFIX_PATH entry '${here}/second/usr': it does not exist")
    configure("${here}/demanded" FAILS ARGS "-DCMAKE_PREFIX_PATH=${here}/nonexistent/usr" -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "entry '${here}/nonexistent/usr': it does not exist")
    # A prefix that holds DPP says nothing of the kind; one beside it that
    # holds none is still named, though a DPP was found.
    configure("${here}/found" ARGS "-DCMAKE_PREFIX_PATH=${unpacked}/usr")
    expect_not_in("${output}" "varnok: no DPP in")
    configure("${here}/found-beside" ARGS "-DCMAKE_PREFIX_PATH=${here}/nonexistent/usr\;${unpacked}/usr")
    expect_in("${output}" "varnok: no DPP in CMAKE_PREFIX_PATH entry '${here}/nonexistent/usr': it does not exist")
    expect_not_in("${output}" "varnok: no DPP in CMAKE_PREFIX_PATH entry '${unpacked}/usr'")
    expect_in("${output}" "varnok: DPP: installed, ")
    expect_in("${output}" " in ${unpacked}/usr")

elseif(CASE STREQUAL "stand_in_lacks")
    # A bot grown past what the stand-in holds fails with one line that
    # says so: at configure where its sources show it (main.cpp's own, and
    # what it includes; a name in a comment does not count), else where the
    # compile fails. The fixture DPPs connect nowhere: no certificate check.
    set(bot "${here}/bot")
    file(WRITE "${bot}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(varnok VERSION 0.1.0 LANGUAGES CXX)
set(_VARNOK_FIXTURE_DPP ON)
include(\"${SOURCE_DIR}/cmake/VarnokProject.cmake\")
varnok_add_program(varnok main.cpp)
")
    file(WRITE "${bot}/main.cpp" "#include <dpp/dpp.h>\n// Not dpp::commandhandler: a comment.\n#include \"include/Ping.h\"
int main() { dpp::embed reply; }\n")
    file(WRITE "${bot}/include/Ping.h" "#pragma once\n#include <dpp/dpp.h>\ninline void ping(dpp::cluster& bot) { (void)bot; }\n")
    configure("${here}/build" FAILS SOURCE "${bot}")
    expect_in("${output}" "the project's stand-in lacks what the program uses (main.cpp uses dpp::embed; "
        "include/Ping.h uses dpp::cluster). The stand-in holds only what the skeleton itself reaches of DPP; "
        "a bot that uses more needs DPP 10.0.28")
    expect_not_in("${output}" "commandhandler")

    # Built anyway, the compile says it, through the user's own launcher,
    # and leaves nothing in the temporary directory.
    set(launcher "${here}/user's launcher")
    file(WRITE "${launcher}" "#!/bin/sh\necho \"$*\" >>'${here}/launched'\nexec \"$@\"\n")
    file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    configure("${here}/asked" SOURCE "${bot}" ARGS -DVARNOK_DPP=STAND_IN "-DCMAKE_CXX_COMPILER_LAUNCHER=${launcher}")
    file(MAKE_DIRECTORY "${here}/tmp")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${here}/tmp" ${CMAKE_COMMAND} --build "${here}/asked"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
        message(FATAL_ERROR "a program that uses dpp::cluster built against the stand-in")
    endif()
    expect_in("${output}" "varnok: this build uses the project's DPP stand-in, which holds only what the skeleton")
    file(READ "${here}/launched" launched)
    expect_in("${launched}" "main.cpp")
    file(GLOB left "${here}/tmp/*")
    if(left)
        message(FATAL_ERROR "compiles against the stand-in left ${left}")
    endif()

    # Against an installed DPP, what fails is not blamed on the stand-in.
    configure("${here}/installed" SOURCE "${bot}" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/current")
    expect_in("${output}" "varnok: DPP: installed, ")
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${here}/installed"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
        message(FATAL_ERROR "a program that uses dpp::cluster built against a DPP that lacks it")
    endif()
    expect_in("${output}" "dpp::cluster")
    expect_not_in("${output}" "the project's DPP stand-in")

elseif(CASE STREQUAL "debian_package")
    # The package as cpack makes it, built against an installed DPP and
    # against the stand-in: its name, a Depends on libdpp exactly when built
    # against an installed DPP, a stripped program with no RUNPATH (the
    # build tree's keeps the one it needs), its copyright and changelog, the
    # maintainer that the setting names in its control file and changelog,
    # and lintian clean where lintian is installed.
    find_program(dpkg_deb dpkg-deb)
    find_program(dpkg_shlibdeps dpkg-shlibdeps)
    find_program(file_utility file)
    if(NOT dpkg_deb OR NOT dpkg_shlibdeps OR NOT file_utility)
        message(STATUS "skipped: the package needs dpkg-deb, dpkg-shlibdeps and file "
            "(Debian: apt-get install dpkg-dev file)")
        return()
    endif()
    find_program(lintian lintian)
    set(maintainer "A Fork <fork@example.invalid>")
    foreach(dpp installed stand-in)
        if(dpp STREQUAL "installed")
            set(args "-DCMAKE_PREFIX_PATH=${WORK_DIR}/current")
        else()
            set(args -DVARNOK_DPP=STAND_IN)
        endif()
        configure("${here}/${dpp}" ARGS ${args} "-DVARNOK_PACKAGE_MAINTAINER=${maintainer}")
        run(${CMAKE_COMMAND} --build "${here}/${dpp}" --config Release)
        run(cpack -G DEB -C Release -B "${here}/${dpp}-package" --config "${here}/${dpp}/CPackConfig.cmake")
        set(deb "${here}/${dpp}-package/varnok_0.1.0_amd64.deb")
        if(NOT EXISTS "${deb}")
            file(GLOB made "${here}/${dpp}-package/*.deb")
            message(FATAL_ERROR "cpack made '${made}', not ${deb}")
        endif()
        set(unpacked "${here}/${dpp}-unpacked")
        run("${dpkg_deb}" -x "${deb}" "${unpacked}")
        expect_runpath("${unpacked}/usr/bin/varnok" "")
        run("${file_utility}" "${unpacked}/usr/bin/varnok")
        expect_in("${output}" ", stripped")
        foreach(doc copyright changelog.gz)
            if(NOT EXISTS "${unpacked}/usr/share/doc/varnok/${doc}")
                message(FATAL_ERROR "the package has no /usr/share/doc/varnok/${doc}")
            endif()
        endforeach()
        run("${dpkg_deb}" -f "${deb}" Maintainer Depends)
        expect_in("${output}" "Maintainer: ${maintainer}")
        if(dpp STREQUAL "installed")
            expect_in("${output}" "libdpp (>= 10.0.28)")
            expect_runpath("${here}/${dpp}/${release_dir}varnok" "${WORK_DIR}/current/lib/${arch}")
        else()
            expect_not_in("${output}" "libdpp")
        endif()
        run(gzip -dc "${unpacked}/usr/share/doc/varnok/changelog.gz")
        expect_in("${output}" "\n -- ${maintainer}  ")
        if(lintian)
            run("${lintian}" --fail-on error,warning "${deb}")
        else()
            message(STATUS "lintian not found: the package was not held to it (Debian: apt-get install lintian)")
        endif()
    endforeach()

elseif(CASE STREQUAL "install_unit")
    # The unit's ExecStart= names the installed program under any prefix: a
    # space is quoted and a % escaped, so that systemd reads neither as its
    # own; an absolute BINDIR is taken as it stands. The unit is in the
    # install manifest, and lands in lib/systemd/system under /usr too,
    # whatever LIBDIR is. The directories that the install makes are 0755
    # whatever the umask.
    configure("${here}/build" ARGS -DVARNOK_DPP=STAND_IN)
    run(${CMAKE_COMMAND} --build "${here}/build" --config Release)
    set(prefix "${here}/prefix with %h space")
    run(sh -c "umask 002 && exec \"$0\" --install \"$1\" --config Release --prefix \"$2\""
        "${CMAKE_COMMAND}" "${here}/build" "${prefix}")
    run(find "${prefix}" -type d ! -perm 0755)
    if(NOT output STREQUAL "")
        message(FATAL_ERROR "under umask 002 the install made directories that are not 0755:\n${output}")
    endif()
    file(STRINGS "${prefix}/lib/systemd/system/varnok.service" exec_start REGEX "^ExecStart=")
    string(REPLACE "%" "%%" escaped "${prefix}")
    if(NOT exec_start STREQUAL "ExecStart=\"${escaped}/bin/varnok\"")
        message(FATAL_ERROR "the unit says '${exec_start}' for ${prefix}/bin/varnok")
    endif()
    file(READ "${here}/build/install_manifest.txt" manifest)
    expect_in("${manifest}" "${prefix}/lib/systemd/system/varnok.service")

    configure("${here}/absolute" ARGS -DVARNOK_DPP=STAND_IN "-DCMAKE_INSTALL_BINDIR=${here}/elsewhere/bin")
    run(${CMAKE_COMMAND} --build "${here}/absolute" --config Release)
    run(${CMAKE_COMMAND} --install "${here}/absolute" --config Release --prefix "${here}/absolute-prefix")
    file(STRINGS "${here}/absolute-prefix/lib/systemd/system/varnok.service" exec_start REGEX "^ExecStart=")
    if(NOT exec_start STREQUAL "ExecStart=\"${here}/elsewhere/bin/varnok\"")
        message(FATAL_ERROR "with an absolute BINDIR the unit says '${exec_start}'")
    endif()
    if(NOT EXISTS "${here}/elsewhere/bin/varnok")
        message(FATAL_ERROR "with an absolute BINDIR the program is not installed where the unit says")
    endif()

    configure("${here}/usr" ARGS -DVARNOK_DPP=STAND_IN -DCMAKE_INSTALL_PREFIX=/usr)
    run(${CMAKE_COMMAND} --build "${here}/usr" --config Release)
    run(${CMAKE_COMMAND} -E env "DESTDIR=${here}/destdir" ${CMAKE_COMMAND} --install "${here}/usr" --config Release)
    if(NOT EXISTS "${here}/destdir/usr/lib/systemd/system/varnok.service")
        file(GLOB_RECURSE units "${here}/destdir/*.service")
        message(FATAL_ERROR "under /usr the unit is at '${units}', not /usr/lib/systemd/system, where systemd looks")
    endif()
    # A staged install's unit names the program where it will be, not the stage.
    file(STRINGS "${here}/destdir/usr/lib/systemd/system/varnok.service" exec_start REGEX "^ExecStart=")
    if(NOT exec_start STREQUAL "ExecStart=/usr/bin/varnok")
        message(FATAL_ERROR "installed with DESTDIR, the unit says '${exec_start}'")
    endif()

    # The compressed manual page and changelog follow what they are made
    # from: a changed maintainer is in the next build's changelog.
    foreach(maintainer "First Maintainer <first@example.invalid>" "Second Maintainer <second@example.invalid>")
        configure("${here}/docs" ARGS -DVARNOK_DPP=STAND_IN "-DVARNOK_PACKAGE_MAINTAINER=${maintainer}")
        run(${CMAKE_COMMAND} --build "${here}/docs" --config Release)
        run(gzip -dc "${here}/docs/deploy/changelog.gz")
        expect_in("${output}" "\n -- ${maintainer}  ")
    endforeach()

elseif(CASE STREQUAL "package_time")
    # Built from a tree without git, the package's times are those of the
    # changelog's latest sign-off.
    file(COPY "${SOURCE_DIR}/deploy/changelog.in" DESTINATION "${here}/tree/deploy")
    file(WRITE "${here}/show.cmake" "include(\"${SOURCE_DIR}/cmake/scripts/package-time.cmake\")
message(\"SOURCE_DATE_EPOCH=\$ENV{SOURCE_DATE_EPOCH}\")\n")
    run(${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH "GIT_DIR=${here}/no-git"
        ${CMAKE_COMMAND} "-DCPACK_VARNOK_SOURCE_DIR=${here}/tree" -P "${here}/show.cmake")
    if(NOT output MATCHES "SOURCE_DATE_EPOCH=([0-9]+)")
        message(FATAL_ERROR "without git, no SOURCE_DATE_EPOCH was set:\n${output}")
    endif()
    run(date -u -R -d "@${CMAKE_MATCH_1}")
    string(STRIP "${output}" date)
    file(READ "${here}/tree/deploy/changelog.in" changelog)
    expect_in("${changelog}" "@VARNOK_PACKAGE_MAINTAINER@  ${date}\n")

elseif(CASE STREQUAL "need_packages")
    # The package that configure tells a user to install for a library that
    # DPP needs holds that library, as dpkg has it wherever it is installed.
    find_program(dpkg_query dpkg-query)
    if(NOT dpkg_query)
        message(STATUS "-- skipped: this check needs dpkg-query")
        return()
    endif()
    include("${SOURCE_DIR}/cmake/VarnokDppNeeds.cmake")
    set(checked "")
    foreach(pair IN LISTS VARNOK_DPP_NEED_PACKAGES)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 soname)
        list(GET pair 1 package)
        execute_process(COMMAND "${dpkg_query}" -S "*/${soname}" OUTPUT_VARIABLE owners RESULT_VARIABLE result
            ERROR_QUIET)
        if(result EQUAL 0)
            if(NOT owners MATCHES "(^|[\n ])${package}(:[a-z0-9]+)?[,:]")
                message(FATAL_ERROR "configure names ${package} for ${soname}, which dpkg finds in:\n${owners}")
            endif()
            list(APPEND checked ${soname})
        endif()
    endforeach()
    message(STATUS "checked against dpkg: ${checked}")

elseif(CASE STREQUAL "precompiled_header")
    # <dpp/dpp.h> is precompiled for the program against an installed DPP
    # when VARNOK_PRECOMPILE_DPP asks for it, which it does not by default,
    # and never for the stand-in.
    foreach(way "installed:ON:yes" "installed:OFF:no" "installed:default:no" "stand-in:ON:no")
        string(REPLACE ":" ";" way "${way}")
        list(GET way 0 dpp)
        list(GET way 1 precompile)
        list(GET way 2 expected)
        if(dpp STREQUAL "installed")
            set(args "-DCMAKE_PREFIX_PATH=${WORK_DIR}/current")
        else()
            set(args -DVARNOK_DPP=STAND_IN)
        endif()
        if(NOT precompile STREQUAL "default")
            list(APPEND args "-DVARNOK_PRECOMPILE_DPP=${precompile}")
        endif()
        set(build "${here}/${dpp}-${precompile}")
        configure("${build}" ARGS ${args})
        # The program's is the only compile of the project.
        read_build_commands("${build}")
        expect_in("${compile}" "probe.cpp")
        string(FIND "${compile}" "cmake_pch" at)
        if(expected STREQUAL "yes" AND at EQUAL -1)
            message(FATAL_ERROR "${dpp}, VARNOK_PRECOMPILE_DPP=${precompile}: not precompiled:\n${compile}")
        elseif(expected STREQUAL "no" AND NOT at EQUAL -1)
            message(FATAL_ERROR "${dpp}, VARNOK_PRECOMPILE_DPP=${precompile}: precompiled:\n${compile}")
        endif()
    endforeach()

elseif(CASE STREQUAL "reconfigured")
    # One build directory configured again and again as the path to DPP's
    # module changes: each configure names the DPP of its own path, and
    # links that DPP's library, or the stand-in once no module is left.
    pkg_config_only_copy("${WORK_DIR}/current" "${here}/first" REWRITE)
    set(first "${pc_dir}")
    pkg_config_only_copy("${WORK_DIR}/current" "${here}/second" REWRITE)
    set(second "${pc_dir}")
    foreach(step "first:${first}" "none:" "second:${second}")
        string(REPLACE ":" ";" step "${step}")
        list(GET step 0 name)
        list(GET step 1 path)
        if(path)
            configure("${here}/build" ENV "PKG_CONFIG_PATH=${path}")
            expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${here}/${name}")
        else()
            configure("${here}/build")
            expect_in("${output}" "varnok: DPP: the project's stand-in, as no installed DPP was found")
        endif()
        run(${CMAKE_COMMAND} --build "${here}/build" --config Release)
        read_build_commands("${here}/build")
        expect_only_tree("${link}" "${here}" ${name} "lib/${arch}/libdpp.so" first second)
    endforeach()

elseif(CASE STREQUAL "pinned_headers")
    # DPP's headers come from the prefix of the DPP that was found and from
    # nowhere else, though an older DPP's are on CMAKE_PREFIX_PATH too.
    configure("${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/old"
        "-Ddpp_DIR=${WORK_DIR}/current/lib/${arch}/cmake/dpp")
    expect_in("${output}" "varnok: DPP: installed, CMake package in ${WORK_DIR}/current/lib/${arch}/cmake/dpp")
    read_build_commands("${here}/build")
    expect_in("${compile}" "${WORK_DIR}/current/include")
    expect_not_in("${compile}" "${WORK_DIR}/old/")
    pkg_config_only_copy("${WORK_DIR}/current" "${here}/pc" REWRITE)
    configure("${here}/pc-build" ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/old")
    expect_in("${output}" "varnok: DPP: installed, pkg-config module dpp 10.0.28 in ${here}/pc")
    read_build_commands("${here}/pc-build")
    expect_not_in("${compile}" "${WORK_DIR}/old/")

elseif(CASE STREQUAL "multi_config_tests")
    # With a multi-config generator each configuration's tests run that
    # configuration's own binaries, and a configuration not yet built has
    # none to run. The project's own test suite, with the stand-in; only a
    # test that needs nothing of DPP is built.
    find_program(ninja NAMES ninja ninja-build REQUIRED)
    configure("${here}/build" SOURCE "${SOURCE_DIR}" GENERATOR "Ninja Multi-Config" MAKE_PROGRAM "${ninja}"
        ARGS -DVARNOK_DPP=STAND_IN -DVARNOK_BUILD_TESTS=ON -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=ON)
    run(${CMAKE_COMMAND} --build "${here}/build" --config Release --target bot_test)
    execute_process(COMMAND ctest --test-dir "${here}/build" -C Debug -R "^BotSelfTest\\." -N
        OUTPUT_VARIABLE output ERROR_VARIABLE output)
    expect_not_in("${output}" "/Release/")
    run(${CMAKE_COMMAND} --build "${here}/build" --config Debug --target bot_test)
    foreach(config Release Debug)
        run(ctest --test-dir "${here}/build" -C ${config} -R "^BotSelfTest\\." -V -N)
        expect_in("${output}" "/tests/${config}/bot_test")
        if(config STREQUAL "Release")
            expect_not_in("${output}" "/tests/Debug/")
        else()
            expect_not_in("${output}" "/tests/Release/")
        endif()
    endforeach()

elseif(CASE STREQUAL "too_old")
    # DPP 10.0.27 is passed over on both routes, and refused when demanded.
    set(prefix "${WORK_DIR}/old")
    configure("${here}/package" ARGS "-DCMAKE_PREFIX_PATH=${prefix}")
    expect_in("${output}" "varnok: passing over DPP 10.0.27 in ${prefix}/lib/${arch}/cmake/dpp")
    expect_in("${output}" "varnok: DPP: the project's stand-in, as no installed DPP was found")
    configure("${here}/package-demanded" FAILS ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DVARNOK_DPP=INSTALLED)
    expect_in("${output}" "no installed DPP 10.0.28 was found")
    pkg_config_only_copy("${prefix}" "${here}/pkg-config only" REWRITE)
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
    # generator, whichever kind the suite itself was configured with; a type
    # that the user names is kept. A user's build compiles as standard C++17
    # and does not fail on a warning.
    find_program(ninja NAMES ninja ninja-build REQUIRED)
    foreach(named "" Debug RelWithDebInfo)
        set(args "")
        set(expected Release)
        if(named)
            set(args "-DCMAKE_BUILD_TYPE=${named}")
            set(expected ${named})
        endif()
        configure("${here}/single${named}" GENERATOR Ninja MAKE_PROGRAM "${ninja}" ARGS ${args})
        file(STRINGS "${here}/single${named}/CMakeCache.txt" build_type REGEX "^CMAKE_BUILD_TYPE:")
        if(NOT build_type MATCHES "=${expected}$")
            message(FATAL_ERROR "a single-config build that names '${named}' is '${build_type}', not ${expected}")
        endif()
    endforeach()
    read_build_commands("${here}/single")
    expect_in("${compile}" "-std=c++17 ")
    expect_not_in("${compile}" "-Werror")
    # A multi-config build that names no configuration builds Release, or
    # the one that CMAKE_DEFAULT_BUILD_TYPE names.
    foreach(named "" Debug)
        set(args "")
        set(expected Release)
        if(named)
            set(args "-DCMAKE_DEFAULT_BUILD_TYPE=${named}")
            set(expected ${named})
        endif()
        configure("${here}/multi${named}" GENERATOR "Ninja Multi-Config" MAKE_PROGRAM "${ninja}" ARGS ${args})
        run(${CMAKE_COMMAND} --build "${here}/multi${named}")
        file(GLOB built "${here}/multi${named}/*/varnok")
        if(NOT built STREQUAL "${here}/multi${named}/${expected}/varnok")
            message(FATAL_ERROR "a multi-config build that names '${named}' built '${built}', not ${expected}")
        endif()
    endforeach()

elseif(CASE STREQUAL "fast_toolchain")
    # The fast preset's toolchain takes a clang++ that it finds only where
    # no compiler is named: one named with -DCMAKE_CXX_COMPILER, as every
    # configure here names one, stands.
    file(MAKE_DIRECTORY "${here}/bin")
    file(WRITE "${here}/bin/clang++" "#!/bin/sh\nexec \"${CXX}\" \"$@\"\n")
    file(CHMOD "${here}/bin/clang++" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    configure("${here}/build" ARGS "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/FastToolchain.cmake"
        "-DCMAKE_PROGRAM_PATH=${here}/bin")
    file(STRINGS "${here}/build/CMakeCache.txt" compiler REGEX "^CMAKE_CXX_COMPILER:")
    string(REGEX REPLACE "^[^=]*=" "" compiler "${compiler}")
    if(NOT compiler STREQUAL CXX)
        message(FATAL_ERROR "the fast toolchain replaced the compiler named, ${CXX}: ${compiler}")
    endif()

elseif(CASE STREQUAL "fortify")
    # A level that the user's flags set, in any of the places flags go, or
    # that the toolchain sets when optimising, is kept: ours would redefine
    # it, and with warnings as errors fail the build.
    wrapped_compiler(fortifying-cxx "-D_FORTIFY_SOURCE=3" "")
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
        configure("${here}/${n}" ${way} -DVARNOK_WARNINGS_AS_ERRORS=ON)
        run(${CMAKE_COMMAND} --build "${here}/${n}" --config Release)
        read_build_commands("${here}/${n}")
        expect_not_in("${compile}" "_FORTIFY_SOURCE=2")
    endforeach()
    # Otherwise ours is added, unless the toolchain sets a level itself.
    configure("${here}/default")
    read_build_commands("${here}/default")
    run("${CXX}" -O2 -dM -E -x c++ /dev/null)
    if(output MATCHES "_FORTIFY_SOURCE")
        expect_not_in("${compile}" "_FORTIFY_SOURCE=2")
    else()
        expect_in("${compile}" "-D_FORTIFY_SOURCE=2")
    endif()

elseif(CASE STREQUAL "helper_fails")
    # The helpers that every case leans on must be able to fail: each CALL
    # gives one a case it must fail, and ctest expects its message.
    if(CALL STREQUAL "expect_in")
        expect_not_in("abc" "x")
        # In parts, so that a helper that drops one passes here, and then fails.
        expect_in("abc" "a" "bsent")
    elseif(CALL STREQUAL "expect_not_in")
        expect_not_in("absent, at the start" "absent")
    elseif(CALL STREQUAL "extra_argument")
        expect_not_in("abc" "x" "y")
    elseif(CALL STREQUAL "other_tree")
        expect_only_tree("/r/a/include /r/b/lib" "/r" a include a b)
    elseif(CALL STREQUAL "failed_configure")
        configure("${here}/build" ARGS -DVARNOK_DPP=INSTALED)
    elseif(CALL STREQUAL "old_style_rpath")
        file(WRITE "${here}/main.cpp" "int main() {}\n")
        run("${CXX}" -o "${here}/program" "${here}/main.cpp" -Wl,--disable-new-dtags,-rpath,/nowhere/rpath)
        expect_runpath("${here}/program" "")
    elseif(CALL STREQUAL "other_dpp")
        configure("${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/current")
        run(${CMAKE_COMMAND} --build "${here}/build" --config Release)
        expect_runs("${here}/build/${release_dir}varnok" "${WORK_DIR}/plain/lib")
    else()
        message(FATAL_ERROR "unknown CALL '${CALL}'")
    endif()

else()
    message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()
message(STATUS "${CASE}: as expected")
