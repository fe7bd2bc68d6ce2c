# The bot's interactions endpoint serves HTTP with libmicrohttpd and checks
# Discord's signatures with libcrypto, both found through their pkg-config
# modules (on Debian: libmicrohttpd-dev, libssl-dev).
function(bot_link_http_server target)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(BOT_MICROHTTPD QUIET IMPORTED_TARGET libmicrohttpd>=0.9.71 libcrypto>=3)
    endif()
    if(NOT BOT_MICROHTTPD_FOUND)
        message(FATAL_ERROR "${PROJECT_NAME}: bot/http/ answers interactions with libmicrohttpd 0.9.71 or later "
            "and libcrypto 3, found through pkg-config: on Debian, apt-get install libmicrohttpd-dev libssl-dev "
            "pkg-config")
    endif()
    target_link_libraries(${target} PUBLIC PkgConfig::BOT_MICROHTTPD)
endfunction()
