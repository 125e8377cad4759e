# Run by cpack on the staged files: writes the package's installer kind into
# the desktop module's marker ("QUORVIA_INSTALLER_KIND__" and three letters).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(kind DEB)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(kind APP)
else()
  return()
endif()
file(GLOB_RECURSE modules "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*quorvia-desktop.so")
if(NOT modules)
  message(FATAL_ERROR "no quorvia-desktop.so under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(module ${modules})
  execute_process(
    COMMAND perl -0777 -pi -e "s/QUORVIA_INSTALLER_KIND__UNK/QUORVIA_INSTALLER_KIND__${kind}/g or die 'no marker'" ${module}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not mark ${module} as ${kind}")
  endif()
endforeach()
