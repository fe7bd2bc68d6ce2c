# The unit's ExecStart= names the installed program under any prefix: a
# space is quoted and a % escaped, so that systemd reads neither as its
# own; an absolute BINDIR is taken as it stands. The unit is in the
# install manifest, and lands in lib/systemd/system under /usr too,
# whatever LIBDIR is. The directories that the install makes are 0755
# whatever the umask.
configure(output "${here}/build" ARGS -DBOT_DPP=STAND_IN)
run(output ${CMAKE_COMMAND} --build "${here}/build" --config Release)
set(prefix "${here}/prefix with %h space")
run(output sh -c "umask 002 && exec \"$0\" --install \"$1\" --config Release --prefix \"$2\""
    "${CMAKE_COMMAND}" "${here}/build" "${prefix}")
run(output find "${prefix}" -type d ! -perm 0755)
if(NOT output STREQUAL "")
    message(FATAL_ERROR "under umask 002 the install made directories that are not 0755:\n${output}")
endif()
file(STRINGS "${prefix}/lib/systemd/system/probe.service" exec_start REGEX "^ExecStart=")
string(REPLACE "%" "%%" escaped "${prefix}")
if(NOT exec_start STREQUAL "ExecStart=\"${escaped}/bin/probe\"")
    message(FATAL_ERROR "the unit says '${exec_start}' for ${prefix}/bin/probe")
endif()
file(READ "${here}/build/install_manifest.txt" manifest)
expect_in("${manifest}" "${prefix}/lib/systemd/system/probe.service")

configure(output "${here}/absolute" ARGS -DBOT_DPP=STAND_IN "-DCMAKE_INSTALL_BINDIR=${here}/elsewhere/bin")
run(output ${CMAKE_COMMAND} --build "${here}/absolute" --config Release)
run(output ${CMAKE_COMMAND} --install "${here}/absolute" --config Release --prefix "${here}/absolute-prefix")
file(STRINGS "${here}/absolute-prefix/lib/systemd/system/probe.service" exec_start REGEX "^ExecStart=")
if(NOT exec_start STREQUAL "ExecStart=\"${here}/elsewhere/bin/probe\"")
    message(FATAL_ERROR "with an absolute BINDIR the unit says '${exec_start}'")
endif()
if(NOT EXISTS "${here}/elsewhere/bin/probe")
    message(FATAL_ERROR "with an absolute BINDIR the program is not installed where the unit says")
endif()

configure(output "${here}/usr" ARGS -DBOT_DPP=STAND_IN -DCMAKE_INSTALL_PREFIX=/usr)
run(output ${CMAKE_COMMAND} --build "${here}/usr" --config Release)
run(output ${CMAKE_COMMAND} -E env "DESTDIR=${here}/destdir" ${CMAKE_COMMAND} --install "${here}/usr" --config Release)
if(NOT EXISTS "${here}/destdir/usr/lib/systemd/system/probe.service")
    file(GLOB_RECURSE units "${here}/destdir/*.service")
    message(FATAL_ERROR "under /usr the unit is at '${units}', not /usr/lib/systemd/system, where systemd looks")
endif()
# A staged install's unit names the program where it will be, not the stage.
file(STRINGS "${here}/destdir/usr/lib/systemd/system/probe.service" exec_start REGEX "^ExecStart=")
if(NOT exec_start STREQUAL "ExecStart=/usr/bin/probe")
    message(FATAL_ERROR "installed with DESTDIR, the unit says '${exec_start}'")
endif()

# The compressed manual page and changelog follow what they are made
# from: a changed maintainer is in the next build's changelog.
foreach(maintainer "First Maintainer <first@example.invalid>" "Second Maintainer <second@example.invalid>")
    configure(output "${here}/docs" ARGS -DBOT_DPP=STAND_IN "-DBOT_PACKAGE_MAINTAINER=${maintainer}")
    run(output ${CMAKE_COMMAND} --build "${here}/docs" --config Release)
    run(output gzip -dc "${here}/docs/deploy/changelog.gz")
    expect_in("${output}" "\n -- ${maintainer}  ")
endforeach()
