# Fails, and removes PROGRAM so that no build leaves it behind to run,
# unless PROGRAM exports its own SSL_connect: libdpp binds libssl's
# otherwise, and then checks no certificate. A post-build step.
#   cmake -DPROGRAM=... -DNM=... -DNAME=... -P check-tls-export.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${PROGRAM}"
    OUTPUT_VARIABLE symbols ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${PROGRAM}")
    message(FATAL_ERROR "${NAME}: cannot read the dynamic symbols of ${PROGRAM} with ${NM}: ${error}")
endif()
if(NOT symbols MATCHES "(^|\n)[0-9a-fA-F]+ T SSL_connect(\n|$)")
    file(REMOVE "${PROGRAM}")
    message(FATAL_ERROR "${NAME}: ${PROGRAM} does not export its SSL_connect, so libdpp would call libssl's "
        "and check no server's certificate; a version script or export list must keep SSL_connect global")
endif()
