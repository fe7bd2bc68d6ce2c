# Run by cpack once it has installed the package's files into its staging
# directory: the staged program loses its RUNPATH (see Deploy.cmake).
file(GLOB_RECURSE _programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/${CPACK_PACKAGE_NAME}")
if(NOT _programs)
    message(FATAL_ERROR "${CPACK_PACKAGE_NAME}: no bin/${CPACK_PACKAGE_NAME} in cpack's staging directory ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(_program IN LISTS _programs)
    file(RPATH_REMOVE FILE "${_program}")
endforeach()
