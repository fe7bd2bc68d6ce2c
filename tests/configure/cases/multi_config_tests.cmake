# With a multi-config generator each configuration's tests run that
# configuration's own binaries, and a configuration not yet built has
# none to run. The project's own test suite, with the stand-in; only a
# test that needs nothing of DPP is built.
find_program(ninja NAMES ninja ninja-build REQUIRED)
configure(output "${here}/build" SOURCE "${SOURCE_DIR}" GENERATOR "Ninja Multi-Config" MAKE_PROGRAM "${ninja}"
    ARGS -DBOT_DPP=STAND_IN -DBOT_BUILD_TESTS=ON -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=ON)
run(output ${CMAKE_COMMAND} --build "${here}/build" --config Release --target bot_test)
execute_process(COMMAND ctest --test-dir "${here}/build" -C Debug -R "^BotSelfTest\\." -N
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
expect_not_in("${output}" "/Release/")
run(output ${CMAKE_COMMAND} --build "${here}/build" --config Debug --target bot_test)
foreach(config Release Debug)
    run(output ctest --test-dir "${here}/build" -C ${config} -R "^BotSelfTest\\." -V -N)
    expect_in("${output}" "/tests/${config}/bot_test")
    if(config STREQUAL "Release")
        expect_not_in("${output}" "/tests/Debug/")
    else()
        expect_not_in("${output}" "/tests/Release/")
    endif()
endforeach()
