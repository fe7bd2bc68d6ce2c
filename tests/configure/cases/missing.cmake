configure(output "${here}/build" FAILS ARGS -DBOT_DPP=INSTALLED)
expect_in("${output}" "probe: BOT_DPP is INSTALLED, but no installed DPP 10.0.28 was found")
