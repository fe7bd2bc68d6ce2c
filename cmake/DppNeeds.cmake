# Each soname that DPP's .deb needs, and Debian's package that holds it.
set(BOT_DPP_NEED_PACKAGES "libopus.so.0:libopus0" "libsodium.so.23:libsodium23" "libssl.so.3:libssl3"
    "libcrypto.so.3:libssl3" "libz.so.1:zlib1g")

# The run-time libraries that libdpp needs and the loader cannot find here,
# with Debian's packages for those DPP's .deb is built with: without them
# nothing built against DPP links or runs.
function(_bot_check_dpp_needs library)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DLIBRARY=${library}"
            -P "${BOT_ROOT_DIR}/cmake/scripts/unresolved-needs.cmake"
        OUTPUT_VARIABLE unresolved RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR unresolved STREQUAL "")
        return()
    endif()
    set(install "")
    foreach(soname IN LISTS unresolved)
        foreach(pair IN LISTS BOT_DPP_NEED_PACKAGES)
            string(REPLACE ":" ";" pair "${pair}")
            list(POP_FRONT pair known package)
            if(soname STREQUAL known)
                list(APPEND install ${package})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES install)
    list(JOIN unresolved ", " unresolved)
    if(install)
        list(JOIN install " " install)
        set(what "on Debian, apt-get install ${install}")
    else()
        set(what "install the packages that hold them")
    endif()
    message(FATAL_ERROR "${PROJECT_NAME}: DPP's ${library} needs ${unresolved}, which this machine lacks, "
        "so nothing built against it can link or run: ${what}")
endfunction()
