# Prints, as a CMake list, the libraries that LIBRARY needs directly and the
# loader cannot find on this machine. A script, as the look-up is meant for
# install time and warns in a configure.
#   cmake -DLIBRARY=... -P unresolved-needs.cmake
file(GET_RUNTIME_DEPENDENCIES LIBRARIES "${LIBRARY}"
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    # What is found is not followed: its own needs are its package's business.
    POST_EXCLUDE_REGEXES ".*")
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${unresolved}")
