configure(output "${here}/build" FAILS ARGS -DBOT_DPP=INSTALED)
expect_in("${output}" "BOT_DPP is 'INSTALED'; it must be AUTO, INSTALLED or STAND_IN")
