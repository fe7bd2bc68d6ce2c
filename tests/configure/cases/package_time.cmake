# Built from a tree without git, the package's times are those of the
# changelog's latest sign-off.
file(COPY "${SOURCE_DIR}/deploy/changelog.in" DESTINATION "${here}/tree/deploy")
file(WRITE "${here}/show.cmake" "include(\"${SOURCE_DIR}/cmake/scripts/package-time.cmake\")
message(\"SOURCE_DATE_EPOCH=\$ENV{SOURCE_DATE_EPOCH}\")\n")
run(output ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH "GIT_DIR=${here}/no-git"
    ${CMAKE_COMMAND} "-DCPACK_BOT_SOURCE_DIR=${here}/tree" -P "${here}/show.cmake")
if(NOT output MATCHES "SOURCE_DATE_EPOCH=([0-9]+)")
    message(FATAL_ERROR "without git, no SOURCE_DATE_EPOCH was set:\n${output}")
endif()
run(output date -u -R -d "@${CMAKE_MATCH_1}")
string(STRIP "${output}" date)
file(READ "${here}/tree/deploy/changelog.in" changelog)
expect_in("${changelog}" "@BOT_PACKAGE_MAINTAINER@  ${date}\n")
