# What cmake --install lays down beside the program (the systemd unit, the
# manual page, the licence and changelog), and the Debian package that
# `cpack -G DEB` makes of a build.

# Directories as installs make them whatever the umask, as files are.
set(BOT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(NOT DEFINED CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
    set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${BOT_DIRECTORY_PERMISSIONS})
endif()

# systemd looks for the units of a prefix in <prefix>/lib/systemd/system.
install(CODE "include(\"${BOT_ROOT_DIR}/cmake/scripts/install-unit.cmake\")
bot_install_unit(\"${BOT_ROOT_DIR}/deploy/service.in\" \"${PROJECT_BINARY_DIR}/deploy/units\"
    \"${CMAKE_INSTALL_BINDIR}\" lib/systemd/system \"${PROJECT_NAME}\")")
# A program that starts the bot runs until it is stopped, on the network:
# the drop-in that makes the unit so goes beside it.
bot_program_starts_bot(_bot_starts)
# So does the template unit NAME@.service, of a bot whose shards several
# processes share, one an instance: the same unit and drop-in, and one
# drop-in more, the cluster's.
if(_bot_starts)
    install(CODE "include(\"${BOT_ROOT_DIR}/cmake/scripts/install-unit.cmake\")
bot_install_unit(\"${BOT_ROOT_DIR}/deploy/service.in\" \"${PROJECT_BINARY_DIR}/deploy/units\"
    \"${CMAKE_INSTALL_BINDIR}\" lib/systemd/system \"${PROJECT_NAME}\" \"${PROJECT_NAME}@.service\")")
    foreach(_unit "${PROJECT_NAME}" "${PROJECT_NAME}@")
        install(FILES "${BOT_ROOT_DIR}/deploy/10-connected.conf" DESTINATION lib/systemd/system/${_unit}.service.d
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    install(FILES "${BOT_ROOT_DIR}/deploy/20-cluster.conf" DESTINATION lib/systemd/system/${PROJECT_NAME}@.service.d
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # A bot that answers interactions over HTTP (bot/http/): the socket
    # that systemd holds for it across restarts.
    if(EXISTS "${PROJECT_SOURCE_DIR}/bot/http")
        install(CODE "include(\"${BOT_ROOT_DIR}/cmake/scripts/install-unit.cmake\")
bot_install_unit(\"${BOT_ROOT_DIR}/deploy/socket.in\" \"${PROJECT_BINARY_DIR}/deploy/units\"
    \"${CMAKE_INSTALL_BINDIR}\" lib/systemd/system \"${PROJECT_NAME}\" \"${PROJECT_NAME}.socket\")")
    endif()
endif()

configure_file("${BOT_ROOT_DIR}/deploy/changelog.in" "${PROJECT_BINARY_DIR}/deploy/changelog" @ONLY)
# The manual page, named and titled after the program.
string(TOUPPER "${PROJECT_NAME}" BOT_MANUAL_TITLE)
set(BOT_MANUAL_PAGE "${PROJECT_BINARY_DIR}/deploy/${PROJECT_NAME}.1")
configure_file("${BOT_ROOT_DIR}/deploy/manual.1.in" "${BOT_MANUAL_PAGE}" @ONLY)

# Manual page and changelog as Debian ships them: gzip -9, no timestamp.
find_program(BOT_GZIP gzip REQUIRED)
set(_compressed "")
foreach(_source "${BOT_MANUAL_PAGE}" "${PROJECT_BINARY_DIR}/deploy/changelog")
    get_filename_component(_file "${_source}" NAME)
    set(_output "${PROJECT_BINARY_DIR}/deploy/${_file}.gz")
    add_custom_command(OUTPUT "${_output}"
        COMMAND "${BOT_GZIP}" -9nc "${_source}" > "${_output}"
        DEPENDS "${_source}"
        COMMENT "Compressing ${_file}" VERBATIM)
    list(APPEND _compressed "${_output}")
endforeach()
add_custom_target(bot_docs ALL DEPENDS ${_compressed})
install(FILES "${BOT_MANUAL_PAGE}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_BINARY_DIR}/deploy/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's form of the licence: its terms, with the full text in
# /usr/share/common-licenses, which its packaging checks demand.
install(FILES "${BOT_ROOT_DIR}/deploy/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "${PROJECT_NAME}")
set(CPACK_PACKAGE_CONTACT "${BOT_PACKAGE_MAINTAINER}")
if(_bot_starts)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Discord bot on DPP that connects and answers its commands")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${PROJECT_NAME} is a Discord bot built on the DPP library. It connects to
Discord's gateway, registers its slash commands and answers them until it
is stopped, checking the certificate of every server it connects to.
.
The bot token is read from the environment or from a file, such as a
systemd credential, and is written nowhere. The package ships a hardened
systemd unit that runs the bot under a user of its own, with no
capabilities and the network only: started once the bot is connected,
watched while it runs, and not restarted when Discord refuses its token.")
else()
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Discord bot on DPP that runs its self-test and exits")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${PROJECT_NAME} is the start of a Discord bot built on the DPP library, meant
as a skeleton to fork. It starts, creates its bot, runs the bot's
self-test, which writes a working message to standard output, and exits;
it connects to nothing yet.
.
The bot token is read from the environment or from a file, such as a
systemd credential, and is written nowhere. The package ships a hardened
systemd unit that runs the bot under a user of its own, with no network
and no capabilities.")
endif()
# The unit followed through upgrades and removal, as Debian's packages do.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "")
foreach(_script postinst prerm postrm)
    configure_file("${BOT_ROOT_DIR}/deploy/maintainer/${_script}.in" "${PROJECT_BINARY_DIR}/deploy/maintainer/${_script}"
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deploy/maintainer/${_script}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_RESOURCE_FILE_LICENSE "${BOT_ROOT_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libc and libstdc++ as dpkg-shlibdeps finds them; DPP's .deb has no
# shared-library information for it to read, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_bot_depends "")
if(BOT_DPP_IS_INSTALLED)
    list(APPEND _bot_depends "libdpp (>= ${BOT_DPP_VERSION})")
endif()
# A bot that connects checks its peers against the system's trust store.
if(_bot_starts)
    list(APPEND _bot_depends ca-certificates)
endif()
list(JOIN _bot_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The package installs into /usr and depends on a DPP that does too: a
# RUNPATH into the builder's DPP, which the build tree and a plain install
# keep, would be a path that the package's users never have, and where
# anyone who can write there could plant a library into the service.
set(CPACK_PRE_BUILD_SCRIPTS "${BOT_ROOT_DIR}/cmake/scripts/package-runpath.cmake")
# dpkg-shlibdeps, which then cannot find that DPP through the program, is
# told where it is.
if(BOT_DPP_RUNTIME_DIR)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${BOT_DPP_RUNTIME_DIR}")
endif()
# The same bytes from any build: times from the source, not the clock, and
# modes that no umask changes.
set(CPACK_BOT_SOURCE_DIR "${BOT_ROOT_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${BOT_ROOT_DIR}/cmake/scripts/package-time.cmake")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${BOT_DIRECTORY_PERMISSIONS})
set(CPACK_POST_BUILD_SCRIPTS "${BOT_ROOT_DIR}/cmake/scripts/package-modes.cmake")
include(CPack)
