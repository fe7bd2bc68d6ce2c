# Installs the systemd unit: run by cmake --install (and by cpack), when the
# prefix that the program goes to is known, so that the unit's ExecStart=
# names the installed program whatever the prefix. Each install writes its
# own copy, so that installs to two prefixes at once cannot mix.
#   bot_install_unit(TEMPLATE WORK-DIR BINDIR UNIT-DIR NAME [UNIT])
# NAME is the program's, which the unit, its token path and its credential
# take too; UNIT, where given, is the unit's file name (NAME@.service, the
# template of a bot run as several processes), else NAME.service.
function(bot_install_unit template work_dir bindir unit_dir name)
    set(unit_file "${name}.service")
    if(ARGC GREATER 5)
        set(unit_file "${ARGV5}")
    endif()
    if(IS_ABSOLUTE "${bindir}")
        set(program "${bindir}/${name}")
    else()
        set(program "${CMAKE_INSTALL_PREFIX}/${bindir}/${name}")
    endif()
    # systemd reads % as the start of a specifier, and splits at spaces.
    string(REPLACE "%" "%%" program "${program}")
    if(program MATCHES "[ \t]")
        set(program "\"${program}\"")
    endif()
    set(BOT_EXEC_START "${program}")
    string(MD5 install_id "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(PROJECT_NAME "${name}")
    set(unit "${work_dir}/${install_id}/${unit_file}")
    configure_file("${template}" "${unit}" @ONLY)
    # Its mode is not the configured copy's, which the umask made.
    file(INSTALL "${unit}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${unit_dir}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # file(INSTALL) records what it installed here, for install_manifest.txt.
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
