# A dpp.pc rewritten for where its copy is; its compile flags are kept.
set(prefix "${here}/pkg-config only")
pkg_config_only_copy(pc_dir pc_file "${WORK_DIR}/current" "${prefix}" REWRITE)
configure(output "${here}/build" ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS -DBOT_WARNINGS_AS_ERRORS=ON)
expect_in("${output}" "probe: DPP: installed, pkg-config module dpp 10.0.28 in ${prefix}")
read_build_commands(compile link "${here}/build")
expect_in("${compile}" "-DDPP_FIXTURE_PC_FLAG")
build_and_run("${here}/build" "${prefix}/lib/${arch}")
