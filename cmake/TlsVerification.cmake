# bot_verify_tls(executable objects): builds the program's own SSL_connect
# (include/TlsVerification.cpp, with TlsSessions.cpp, which resumes the
# sessions it verified) into objects and makes the executable export it,
# so that libdpp binds it ahead of libssl's and every TLS connection DPP
# opens checks its peer; a build of the executable that does not export it
# fails. Only against an installed DPP: the stand-in opens
# no connection and needs no OpenSSL, and nor do the configure tests'
# fixture DPPs, which say so with _BOT_FIXTURE_DPP.

set(_bot_verify_tls FALSE)
if(BOT_DPP_IS_INSTALLED AND NOT _BOT_FIXTURE_DPP)
    set(_bot_verify_tls TRUE)
    find_package(OpenSSL 3 QUIET COMPONENTS SSL)
    if(TARGET OpenSSL::SSL)
        set(_bot_openssl OpenSSL::SSL)
    else()
        # As where find_package(OpenSSL) is turned off: libssl-dev's own module.
        find_package(PkgConfig QUIET)
        if(PKG_CONFIG_FOUND)
            pkg_check_modules(BOT_PC_LIBSSL QUIET IMPORTED_TARGET "libssl>=3" "libcrypto>=3")
        endif()
        if(NOT BOT_PC_LIBSSL_FOUND)
            message(FATAL_ERROR "${PROJECT_NAME}: the program checks the certificate of every peer that DPP connects to, "
                "which needs OpenSSL 3's development files (on Debian: apt-get install libssl-dev)")
        endif()
        set(_bot_openssl PkgConfig::BOT_PC_LIBSSL)
    endif()
    if(NOT CMAKE_NM)
        message(FATAL_ERROR "${PROJECT_NAME}: the build checks that the program exports its SSL_connect, "
            "which needs nm (on Debian: apt-get install binutils), or -DCMAKE_NM=<path>")
    endif()
endif()

function(bot_verify_tls executable objects)
    if(NOT _bot_verify_tls)
        return()
    endif()
    target_sources(${objects} PRIVATE "${BOT_ROOT_DIR}/include/TlsVerification.cpp"
        "${BOT_ROOT_DIR}/include/TlsSessions.cpp")
    target_link_libraries(${objects} PUBLIC ${_bot_openssl} ${CMAKE_DL_LIBS})
    # The linker would export it anyway, as libdpp refers to it; said
    # outright for the linkers that heed it. A version script can still
    # make it local, and nothing but the built program shows that.
    target_link_options(${executable} PRIVATE LINKER:--export-dynamic-symbol=SSL_connect)
    add_custom_command(TARGET ${executable} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${executable}>" "-DNM=${CMAKE_NM}"
            "-DNAME=${PROJECT_NAME}" -P "${BOT_ROOT_DIR}/cmake/scripts/check-tls-export.cmake"
        VERBATIM)
endfunction()
