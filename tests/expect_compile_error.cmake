# Compiles one source and passes only if the compiler rejects it with a
# message matching EXPECT, so that a typo in a snippet cannot pass as a
# rejection.
#   cmake -DCOMPILER=... -DFLAGS=... -DSOURCE=... -DEXPECT=... -P expect_compile_error.cmake
cmake_minimum_required(VERSION 3.21)
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(
    COMMAND "${COMPILER}" ${flags} -fsyntax-only "${SOURCE}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "${SOURCE} compiled, but must be rejected")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "${SOURCE} was rejected, but not with a message matching '${EXPECT}':\n${output}")
endif()
message(STATUS "rejected as expected:\n${output}")
