# AUTO takes an installed DPP over the stand-in, links without the
# dependency path that its package names but the machine lacks (and with
# the target and -l name that it also names), and does not turn the
# project's warnings on DPP's headers. The prefix is named through a
# symlink, as a "current" link is: the RUNPATH names it as named, so that
# re-pointing the link switches DPP.
set(prefix "${WORK_DIR}/current-link")
file(CREATE_LINK "${WORK_DIR}/current" "${prefix}" SYMBOLIC)
configure(output "${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DBOT_WARNINGS_AS_ERRORS=ON)
expect_in("${output}" "probe: DPP: installed, CMake package in ${prefix}/lib/${arch}/cmake/dpp")
expect_in("${output}" "lacks (libdpp loads its own dependencies): /nonexistent/libdpp-dependency.so\n")
read_build_commands(compile link "${here}/build")
expect_in("${compile}" "-DDPP_FIXTURE_TARGET_DEPENDENCY")
expect_in("${link}" " -lm")
build_and_run("${here}/build" "${prefix}/lib/${arch}")
expect_runpath("${here}/build/${release_dir}probe" "${prefix}/lib/${arch}")
expect_runpath("${here}/build/installed/bin/probe" "${prefix}/lib/${arch}")
