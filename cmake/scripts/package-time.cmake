# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE): a package built
# twice from one source is the same bytes, whoever builds it when. Its
# times are SOURCE_DATE_EPOCH, as Debian's builds set it, or else the last
# commit's, or, without git, the changelog's latest entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${CPACK_BOT_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result ERROR_QUIET)
    if(NOT _result EQUAL 0 OR NOT _epoch MATCHES "^[0-9]+$")
        file(STRINGS "${CPACK_BOT_SOURCE_DIR}/deploy/changelog.in" _signed REGEX "^ -- " LIMIT_COUNT 1)
        string(REGEX REPLACE "^ -- .*  " "" _date "${_signed}")
        execute_process(COMMAND date -d "${_date}" +%s
            OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(_epoch MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
    endif()
endif()
