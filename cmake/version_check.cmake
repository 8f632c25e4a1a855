# FTPPX_VERSION goes into the manifest's assemblyIdentity, where Windows
# takes only four numbers of 0 to 65535 joined by dots: any other value makes
# it refuse to start the program ("side-by-side configuration is
# incorrect"). So such a value is refused here, when the build is
# configured. Included by cmake/windows-program.cmake; also runs as a script
# (cmake -DFTPPX_VERSION=... -P cmake/version_check.cmake), as the release
# test does.
if(NOT FTPPX_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "FTPPX_VERSION \"${FTPPX_VERSION}\" is not four numbers joined by dots (such as 1.2.0.0)")
endif()
foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  string(LENGTH "${part}" digits)
  if(digits GREATER 5 OR part GREATER 65535)
    message(FATAL_ERROR "FTPPX_VERSION \"${FTPPX_VERSION}\": ${part} is above 65535")
  endif()
endforeach()
