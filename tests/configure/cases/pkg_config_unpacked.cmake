# DPP's .deb unpacked under a prefix: its dpp.pc still says /usr, and
# headers and library are taken from the tree that dpp.pc sits in, found
# through CMAKE_PREFIX_PATH as through PKG_CONFIG_PATH. The tree named
# by a dpp.pc that sits elsewhere must hold both, or it is passed over.
set(prefix "${here}/unpacked")
pkg_config_only_copy(pc_dir pc_file "${WORK_DIR}/current" "${prefix}")
configure(output "${here}/build" NO_OPENSSL ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DBOT_DPP=INSTALLED)
expect_in("${output}" "probe: DPP: installed, pkg-config module dpp 10.0.28 in ${prefix}\n")
build_and_run("${here}/build" "${prefix}/lib/${arch}")

set(headerless "${here}/pc file only")
file(COPY "${prefix}/lib" DESTINATION "${headerless}")
file(GLOB_RECURSE pc_file "${headerless}/*/dpp.pc")
set_pc_variable("${pc_file}" prefix "${WORK_DIR}/nowhere")
# DPP with its library in lib64, unpacked the same way.
pkg_config_only_copy(pc_dir pc_file "${WORK_DIR}/sixty-four" "${here}/lib64 tree")
configure(output "${here}/lib64" ENV "PKG_CONFIG_PATH=${pc_dir}" ARGS -DBOT_DPP=INSTALLED)
expect_in("${output}" "probe: DPP: installed, pkg-config module dpp 10.0.28 in ${here}/lib64 tree\n")
build_and_run("${here}/lib64" "${here}/lib64 tree/lib64")

# A dpp.pc kept apart from DPP's tree, in a lib/pkgconfig of a tree that
# holds no DPP, names DPP's own prefix, which serves.
set(apart "${here}/pc kept apart")
file(COPY "${WORK_DIR}/current/lib/${arch}/pkgconfig/dpp.pc" DESTINATION "${apart}/lib/pkgconfig")
configure(output "${here}/apart" ENV "PKG_CONFIG_PATH=${apart}/lib/pkgconfig")
expect_in("${output}" "probe: DPP: installed, pkg-config module dpp 10.0.28 in ${WORK_DIR}/current\n")

configure(output "${here}/headerless" ARGS "-DCMAKE_PREFIX_PATH=${headerless}")
expect_in("${output}" "probe: passing over DPP's pkg-config module in ${headerless}/lib/${arch}/pkgconfig: "
    "dpp/dpp.h is not in '${WORK_DIR}/nowhere/include'")
expect_in("${output}" "probe: DPP: the project's stand-in, as no installed DPP was found")

# In a tree so unpacked, a directory that dpp.pc puts outside its prefix
# stays where it is; one that holds no DPP passes the module over, with
# what it lacks.
set(ways
    "includedir|${WORK_DIR}/nowhere/include|: dpp/dpp.h is not in '${WORK_DIR}/nowhere/include'"
    "libdir|${WORK_DIR}/nowhere/lib|: its library is not in '${WORK_DIR}/nowhere/lib'"
    "includedir|${WORK_DIR}/plain/include|probe: DPP: installed, pkg-config module dpp 10.0.28 in ${here}/moved")
set(n 0)
foreach(way IN LISTS ways)
    math(EXPR n "${n} + 1")
    string(REPLACE "|" ";" way "${way}")
    list(POP_FRONT way name dir expected)
    pkg_config_only_copy(pc_dir pc_file "${WORK_DIR}/current" "${here}/moved")
    set_pc_variable("${pc_file}" ${name} "${dir}")
    configure(output "${here}/moved-${n}" ENV "PKG_CONFIG_PATH=${pc_dir}")
    expect_in("${output}" "${expected}")
endforeach()
read_build_commands(compile link "${here}/moved-${n}")
expect_only_tree("${compile}" "${WORK_DIR}" plain include plain current)
