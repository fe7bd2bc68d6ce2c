# Linked in whole, so that the installed program needs nothing of the build tree.
configure(output "${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${WORK_DIR}/current" -DBOT_DPP=STAND_IN)
expect_in("${output}" "probe: DPP: the project's stand-in, as BOT_DPP asks")
build_and_run("${here}/build" "")
