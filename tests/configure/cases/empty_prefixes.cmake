# Prefixes that hold no DPP are named, each with why; one that holds it
# one level down, as DPP's .deb unpacks under usr/, with the path to name.
set(unpacked "${here}/unpacked")
file(COPY "${WORK_DIR}/current/" DESTINATION "${unpacked}/usr")
set(entries "${here}/nonexistent/usr" "${unpacked}" "${here}")
list(JOIN entries "\;" entries)
configure(output "${here}/build" ARGS "-DCMAKE_PREFIX_PATH=${entries}")
expect_in("${output}" "probe: no DPP in CMAKE_PREFIX_PATH entry '${here}/nonexistent/usr': it does not exist")
expect_in("${output}" "probe: no DPP in CMAKE_PREFIX_PATH entry '${unpacked}': DPP's tree is its usr/, "
    "as DPP's .deb unpacks: name '${unpacked}/usr'")
expect_in("${output}" "probe: no DPP in CMAKE_PREFIX_PATH entry '${here}': it holds neither")
expect_in("${output}" "probe: DPP: the project's stand-in, as no installed DPP was found")
# As a shell sets it, the entries split at ':'.
configure(output "${here}/from-env" ENV "CMAKE_PREFIX_PATH=${here}/first/usr:${here}/second/usr")
expect_in("${output}" "probe: no DPP in CMAKE_PREFIX_PATH entry '${here}/first/usr': it does not exist")
expect_in("${output}" "probe: no DPP in CMAKE_PREFIX_PATH entry '${here}/second/usr': it does not exist")
configure(output "${here}/demanded" FAILS ARGS "-DCMAKE_PREFIX_PATH=${here}/nonexistent/usr" -DBOT_DPP=INSTALLED)
expect_in("${output}" "entry '${here}/nonexistent/usr': it does not exist")
# A prefix that holds DPP says nothing of the kind; one beside it that
# holds none is still named, though a DPP was found.
configure(output "${here}/found" ARGS "-DCMAKE_PREFIX_PATH=${unpacked}/usr")
expect_not_in("${output}" "probe: no DPP in")
configure(output "${here}/found-beside" ARGS "-DCMAKE_PREFIX_PATH=${here}/nonexistent/usr\;${unpacked}/usr")
expect_in("${output}" "probe: no DPP in CMAKE_PREFIX_PATH entry '${here}/nonexistent/usr': it does not exist")
expect_not_in("${output}" "probe: no DPP in CMAKE_PREFIX_PATH entry '${unpacked}/usr'")
expect_in("${output}" "probe: DPP: installed, ")
expect_in("${output}" " in ${unpacked}/usr")
