# dpp_DIR alone: the headers are found from the package's place, in both
# layouts; naming another package in the same build directory brings
# that package's headers with its library.
foreach(layout "current:lib/${arch}" "plain:lib")
    string(REPLACE ":" ";" layout "${layout}")
    list(POP_FRONT layout name libdir)
    set(dpp_dir "${WORK_DIR}/${name}/${libdir}/cmake/dpp")
    configure(output "${here}/build" ARGS "-Ddpp_DIR=${dpp_dir}" -DBOT_DPP=INSTALLED)
    expect_in("${output}" "probe: DPP: installed, CMake package in ${dpp_dir}")
    read_build_commands(compile link "${here}/build")
    expect_only_tree("${compile}" "${WORK_DIR}" ${name} include current plain)
    run(output ${CMAKE_COMMAND} --build "${here}/build" --config Release)
    expect_runpath("${here}/build/${release_dir}probe" "${WORK_DIR}/${name}/${libdir}")
endforeach()
