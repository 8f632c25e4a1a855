# Run by cmake --install (and cpack): writes the menu entry from
# FTPPX_DESKTOP_TEMPLATE, naming the installed program by its path, so that
# the entry works for any prefix, on the PATH or not.
set(program "${CMAKE_INSTALL_PREFIX}/bin/ftpPX")
# The entry quotes the path; these characters would need escapes of their own.
string(REGEX MATCH "[\"`$\\]" awkward "${program}")
if(awkward)
  message(FATAL_ERROR "the menu entry cannot name ${program}: choose a prefix without ${awkward}")
endif()
set(FTPPX_DESKTOP_EXEC "\"${program}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/ftpPX.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${FTPPX_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
