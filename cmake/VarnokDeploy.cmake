# What cmake --install lays down beside the program (the systemd unit, the
# manual page, the licence and changelog), and the Debian package that
# `cpack -G DEB` makes of a build.

# Directories as installs make them whatever the umask, as files are.
set(VARNOK_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(NOT DEFINED CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
    set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${VARNOK_DIRECTORY_PERMISSIONS})
endif()

# systemd looks for the units of a prefix in <prefix>/lib/systemd/system.
install(CODE "include(\"${VARNOK_ROOT_DIR}/cmake/scripts/install-unit.cmake\")
varnok_install_unit(\"${VARNOK_ROOT_DIR}/deploy/varnok.service.in\" \"${PROJECT_BINARY_DIR}/deploy/units\"
    \"${CMAKE_INSTALL_BINDIR}\" lib/systemd/system)")
# A program that starts the bot runs until it is stopped, on the network:
# the drop-in that makes the unit so goes beside it.
if(VARNOK_STARTS_BOT)
    install(FILES "${VARNOK_ROOT_DIR}/deploy/connected.conf" DESTINATION lib/systemd/system/varnok.service.d
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

configure_file("${VARNOK_ROOT_DIR}/deploy/changelog.in" "${PROJECT_BINARY_DIR}/deploy/changelog" @ONLY)

# Manual page and changelog as Debian ships them: gzip -9, no timestamp.
find_program(VARNOK_GZIP gzip REQUIRED)
set(_compressed "")
foreach(_source "${VARNOK_ROOT_DIR}/deploy/varnok.1" "${PROJECT_BINARY_DIR}/deploy/changelog")
    get_filename_component(_file "${_source}" NAME)
    set(_output "${PROJECT_BINARY_DIR}/deploy/${_file}.gz")
    add_custom_command(OUTPUT "${_output}"
        COMMAND "${VARNOK_GZIP}" -9nc "${_source}" > "${_output}"
        DEPENDS "${_source}"
        COMMENT "Compressing ${_file}" VERBATIM)
    list(APPEND _compressed "${_output}")
endforeach()
add_custom_target(varnok_docs ALL DEPENDS ${_compressed})
install(FILES "${PROJECT_BINARY_DIR}/deploy/varnok.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_BINARY_DIR}/deploy/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's form of the licence: its terms, with the full text in
# /usr/share/common-licenses, which its packaging checks demand.
install(FILES "${VARNOK_ROOT_DIR}/deploy/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME varnok)
set(CPACK_PACKAGE_VENDOR "Varnok")
set(CPACK_PACKAGE_CONTACT "${VARNOK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Discord bot on DPP that runs its self-test and exits")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Varnok is the start of a Discord bot built on the DPP library, meant
as a skeleton to fork. It starts, creates its bot, runs the bot's
self-test, which writes a working message to standard output, and exits;
it connects to nothing yet.
.
The bot token is read from the environment or from a file, such as a
systemd credential, and is written nowhere. The package ships a hardened
systemd unit that runs the bot under a user of its own, with no network
and no capabilities.")
set(CPACK_RESOURCE_FILE_LICENSE "${VARNOK_ROOT_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libc and libstdc++ as dpkg-shlibdeps finds them; DPP's .deb has no
# shared-library information for it to read, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(VARNOK_DPP_IS_INSTALLED)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdpp (>= ${VARNOK_DPP_VERSION})")
endif()
# The package installs into /usr and depends on a DPP that does too: a
# RUNPATH into the builder's DPP, which the build tree and a plain install
# keep, would be a path that the package's users never have, and where
# anyone who can write there could plant a library into the service.
set(CPACK_PRE_BUILD_SCRIPTS "${VARNOK_ROOT_DIR}/cmake/scripts/package-runpath.cmake")
# dpkg-shlibdeps, which then cannot find that DPP through the program, is
# told where it is.
if(VARNOK_DPP_RUNTIME_DIR)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${VARNOK_DPP_RUNTIME_DIR}")
endif()
# The same bytes from any build: times from the source, not the clock, and
# modes that no umask changes.
set(CPACK_VARNOK_SOURCE_DIR "${VARNOK_ROOT_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${VARNOK_ROOT_DIR}/cmake/scripts/package-time.cmake")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${VARNOK_DIRECTORY_PERMISSIONS})
set(CPACK_POST_BUILD_SCRIPTS "${VARNOK_ROOT_DIR}/cmake/scripts/package-modes.cmake")
include(CPack)
