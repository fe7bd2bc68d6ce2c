# Run by cpack once it has made the package (CPACK_POST_BUILD_SCRIPTS): the
# modes in the .deb's ar headers are those that cpack's own files got from
# the umask; they are set to 0644, as dpkg-deb writes them, so that the
# package's bytes do not depend on the umask of whoever built it.
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT _package MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE "${_package}" _total)
    set(_offset 8) # past "!<arch>\n"
    while(_offset LESS _total)
        # name 16, mtime 12, uid 6, gid 6, mode 8, size 10, "`\n" 2
        file(READ "${_package}" _header OFFSET ${_offset} LIMIT 60)
        string(SUBSTRING "${_header}" 48 10 _size)
        string(STRIP "${_size}" _size)
        if(NOT _size MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${CPACK_PACKAGE_NAME}: ${_package}: no ar member header at ${_offset}")
        endif()
        math(EXPR _mode_at "${_offset} + 40")
        execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
            sh "${_package}" ${_mode_at} RESULT_VARIABLE _result)
        if(NOT _result EQUAL 0)
            message(FATAL_ERROR "${CPACK_PACKAGE_NAME}: ${_package}: could not set the mode of an ar member")
        endif()
        math(EXPR _offset "${_offset} + 60 + ${_size} + ${_size} % 2")
    endwhile()
endforeach()
