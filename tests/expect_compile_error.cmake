# Runs a compiler on one source and passes only if it rejects it for the
# reason EXPECT names, so that a typo in a snippet, or a rejection for
# another reason, cannot pass:
#   private constructor | private copy constructor | private destructor:
#     the compiler names that private member of Varnok;
#   anything else: a regular expression that the compiler's output must match.
#   cmake -DCOMMAND=compiler;flags...;source -DEXPECT=... -P expect_compile_error.cmake
cmake_minimum_required(VERSION 3.22)
# Both g++ and clang++ show the declaration that access was refused to;
# clang++ names the member instead when it made a derived class's or a
# holder's own member deleted.
set(declared "declared private here\n[ 0-9|]*")
if(EXPECT STREQUAL "private constructor")
    set(pattern "${declared}Varnok\\(\\)|has an inaccessible default constructor")
elseif(EXPECT STREQUAL "private copy constructor")
    set(pattern "${declared}Varnok\\(const Varnok&\\)|has an inaccessible copy constructor")
elseif(EXPECT STREQUAL "private destructor")
    set(pattern "${declared}~Varnok\\(\\)|has an inaccessible destructor")
else()
    set(pattern "${EXPECT}")
endif()
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "compiled, but must be rejected: ${COMMAND}")
endif()
if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "rejected, but not for a ${EXPECT}:\n${output}")
endif()
message(STATUS "rejected as expected, for a ${EXPECT}:\n${output}")
