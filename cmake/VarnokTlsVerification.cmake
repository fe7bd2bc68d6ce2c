# varnok_verify_tls(executable objects): builds the program's own SSL_connect
# (include/TlsVerification.cpp) into objects and makes the executable export
# it, so that libdpp binds it ahead of libssl's and every TLS connection DPP
# opens checks its peer. Only against an installed DPP: the stand-in opens
# no connection and needs no OpenSSL, and nor do the configure tests'
# fixture DPPs, which say so with _VARNOK_FIXTURE_DPP.

set(_varnok_verify_tls FALSE)
if(VARNOK_DPP_IS_INSTALLED AND NOT _VARNOK_FIXTURE_DPP)
    set(_varnok_verify_tls TRUE)
    find_package(OpenSSL 3 QUIET COMPONENTS SSL)
    if(TARGET OpenSSL::SSL)
        set(_varnok_openssl OpenSSL::SSL)
    else()
        # As where find_package(OpenSSL) is turned off: libssl-dev's own module.
        find_package(PkgConfig QUIET)
        if(PKG_CONFIG_FOUND)
            pkg_check_modules(VARNOK_PC_LIBSSL QUIET IMPORTED_TARGET "libssl>=3" "libcrypto>=3")
        endif()
        if(NOT VARNOK_PC_LIBSSL_FOUND)
            message(FATAL_ERROR "varnok: the program checks the certificate of every peer that DPP connects to, "
                "which needs OpenSSL 3's development files (on Debian: apt-get install libssl-dev)")
        endif()
        set(_varnok_openssl PkgConfig::VARNOK_PC_LIBSSL)
    endif()
endif()

function(varnok_verify_tls executable objects)
    if(NOT _varnok_verify_tls)
        return()
    endif()
    target_sources(${objects} PRIVATE "${VARNOK_ROOT_DIR}/include/TlsVerification.cpp")
    target_link_libraries(${objects} PUBLIC ${_varnok_openssl} ${CMAKE_DL_LIBS})
    # The linker would export it anyway, as libdpp refers to it; said
    # outright, so that no linker setting can leave libdpp with libssl's.
    target_link_options(${executable} PRIVATE LINKER:--export-dynamic-symbol=SSL_connect)
endfunction()
