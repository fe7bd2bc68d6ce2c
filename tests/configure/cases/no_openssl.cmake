# Without OpenSSL's development files DPP's package cannot load, but its
# pkg-config module, found through the same prefix, serves: DPP's headers
# need nothing of OpenSSL's.
set(prefix "${WORK_DIR}/current")
configure(output "${here}/build" NO_OPENSSL ARGS "-DCMAKE_PREFIX_PATH=${prefix}" -DBOT_DPP=INSTALLED)
expect_in("${output}" "probe: passing over any CMake package of DPP's: it needs OpenSSL's development files")
expect_in("${output}" "probe: DPP: installed, pkg-config module dpp 10.0.28 in ${prefix}")
build_and_run("${here}/build" "${prefix}/lib/${arch}")
