configure(output "${here}/build" FAILS ARGS -DVARNOK_DPP=INSTALLED)
expect_in("${output}" "varnok: VARNOK_DPP is INSTALLED, but no installed DPP 10.0.28 was found")
