# A libdpp whose own run-time libraries the machine lacks is named with
# them before any link fails, on either route.
set(prefix "${WORK_DIR}/needy")
configure(output "${here}/package" FAILS ARGS "-DCMAKE_PREFIX_PATH=${prefix}")
expect_in("${output}" "probe: DPP's ${prefix}/lib/${arch}/libdpp.so.10.0.28 needs libbot_fixture_gone.so, "
    "libbot_fixture_gone_too.so, which this machine lacks")
configure(output "${here}/pkg-config" FAILS NO_OPENSSL ARGS "-DCMAKE_PREFIX_PATH=${prefix}")
expect_in("${output}" "needs libbot_fixture_gone.so, libbot_fixture_gone_too.so, which this machine lacks")
