# Writes the systemd unit for an install: run by cmake --install (and by
# cpack), when the prefix that the program goes to is known, so that the
# unit's ExecStart= names the installed program whatever the prefix.
#   varnok_write_unit(TEMPLATE OUTPUT BINDIR)
function(varnok_write_unit template output bindir)
    if(IS_ABSOLUTE "${bindir}")
        set(program "${bindir}/varnok")
    else()
        set(program "${CMAKE_INSTALL_PREFIX}/${bindir}/varnok")
    endif()
    # systemd reads % as the start of a specifier, and splits at spaces.
    string(REPLACE "%" "%%" program "${program}")
    if(program MATCHES "[ \t]")
        set(program "\"${program}\"")
    endif()
    set(VARNOK_EXEC_START "${program}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()
