configure(output "${here}/build" FAILS ARGS -DVARNOK_DPP=INSTALED)
expect_in("${output}" "VARNOK_DPP is 'INSTALED'; it must be AUTO, INSTALLED or STAND_IN")
