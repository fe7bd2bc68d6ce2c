# DPP's headers come from the prefix of the DPP that was found and from
# nowhere else, though an older DPP's are on CMAKE_PREFIX_PATH too.
configure(output "${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/old"
    "-Ddpp_DIR=${WORK_DIR}/current/lib/${arch}/cmake/dpp")
expect_in("${output}" "probe: DPP: installed, CMake package in ${WORK_DIR}/current/lib/${arch}/cmake/dpp")
read_build_commands(compile link "${here}/build")
expect_in("${compile}" "${WORK_DIR}/current/include")
expect_not_in("${compile}" "${WORK_DIR}/old/")
pkg_config_only_copy(pc_dir pc_file "${WORK_DIR}/current" "${here}/pc" REWRITE)
configure(output "${here}/pc-build" ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/old")
expect_in("${output}" "probe: DPP: installed, pkg-config module dpp 10.0.28 in ${here}/pc")
read_build_commands(compile link "${here}/pc-build")
expect_not_in("${compile}" "${WORK_DIR}/old/")
