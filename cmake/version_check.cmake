# FTPPX_VERSION goes into the manifest's assemblyIdentity, where Windows
# takes only four numbers of 0 to 65535 joined by dots: any other value makes
# it refuse to start the program ("side-by-side configuration is
# incorrect"). So such a value is refused when the build is configured, on
# Linux too (one version for both programs). ftppx_version_refusal gives
# the reason, for the settings' check (cmake/settings.cmake); run as a
# script (cmake -DFTPPX_VERSION=... -P cmake/version_check.cmake), as the
# release test does, this file refuses such a value itself.
function(ftppx_version_refusal value out)
  set(${out} "" PARENT_SCOPE)
  if(NOT value MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    set(${out} "FTPPX_VERSION \"${value}\" is not four numbers joined by dots (such as 1.2.0.0)" PARENT_SCOPE)
    return()
  endif()
  foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    string(LENGTH "${part}" digits)
    if(digits GREATER 5 OR part GREATER 65535)
      set(${out} "FTPPX_VERSION \"${value}\": ${part} is above 65535" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  ftppx_version_refusal("${FTPPX_VERSION}" reason)
  if(reason)
    message(FATAL_ERROR "${reason}")
  endif()
endif()
