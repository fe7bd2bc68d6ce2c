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
set(toolchain_dir "${temp}/probe-configure-test-${id}")
file(REMOVE "${toolchain_dir}")
file(CREATE_LINK "${WORK_DIR}/current/lib/${arch}" "${toolchain_dir}" SYMBOLIC)
wrapped_compiler(compiler linking-from-dpp-cxx "" "-L${toolchain_dir}")
file(CREATE_LINK "${WORK_DIR}/current" "${here}/current-link" SYMBOLIC)
foreach(prefix "${WORK_DIR}/current" "${here}/current-link" "${WORK_DIR}/old/../current")
    string(MD5 name "${prefix}")
    configure(output "${here}/${name}" ARGS "-DCMAKE_CXX_COMPILER=${compiler}" "-DCMAKE_PREFIX_PATH=${prefix}")
    expect_in("${output}" "probe: DPP: installed, CMake package in ")
    run(output ${CMAKE_COMMAND} --build "${here}/${name}" --config Release)
    expect_runpath("${here}/${name}/${release_dir}probe" "")
endforeach()
file(REMOVE "${toolchain_dir}")
