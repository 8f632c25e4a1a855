# The program's settings from their one list, app/SettingsList.h: the cache
# variables of a build, and the values compiled into one program (its
# SettingsValues.h, read by app/Settings.cpp). Included by
# cmake/program.cmake, and at build time by
# tests/win32/test_program_settings.cmake (cmake -P).
set(FTPPX_SETTINGS_LIST ${CMAKE_CURRENT_LIST_DIR}/../app/SettingsList.h)
include(${CMAKE_CURRENT_LIST_DIR}/version_check.cmake)

# Reads the list: FTPPX_SETTINGS names the variables in the list's order;
# for each, <variable>_KIND, _DEFAULT, _TEST, _PLATFORMS and _HELP.
macro(ftppx_settings_read)
  # The macro's line ends (a backslash) go first: in a CMake list they
  # would join the lines.
  file(READ ${FTPPX_SETTINGS_LIST} _ftppx_text)
  string(REPLACE "\\\n" "\n" _ftppx_text "${_ftppx_text}")
  string(REGEX MATCHALL "\n  SETTING\\([^\n]*" _ftppx_lines "${_ftppx_text}")
  set(FTPPX_SETTINGS "")
  foreach(_ftppx_line IN LISTS _ftppx_lines)
    if(NOT _ftppx_line MATCHES
       "^\n  SETTING\\(([A-Za-z0-9]+), ([a-z]+), ([A-Z0-9_]+), \"([^\"]*)\", \"([^\"]*)\", \"([a-z]+)\", \"([^\"]*)\"\\)")
      message(FATAL_ERROR "app/SettingsList.h: a line that is no setting: ${_ftppx_line}")
    endif()
    set(_ftppx_var ${CMAKE_MATCH_3})
    list(APPEND FTPPX_SETTINGS ${_ftppx_var})
    set(${_ftppx_var}_KIND "${CMAKE_MATCH_2}")
    set(${_ftppx_var}_DEFAULT "${CMAKE_MATCH_4}")
    set(${_ftppx_var}_TEST "${CMAKE_MATCH_5}")
    set(${_ftppx_var}_PLATFORMS "${CMAKE_MATCH_6}")
    set(${_ftppx_var}_HELP "${CMAKE_MATCH_7}")
  endforeach()
endmacro()
ftppx_settings_read()

# The settings as cache variables of a build for `platform` (posix or
# windows). A setting that the platform does not take must keep its
# default.
macro(ftppx_settings_cache platform)
  foreach(_ftppx_var IN LISTS FTPPX_SETTINGS)
    set(${_ftppx_var} "${${_ftppx_var}_DEFAULT}" CACHE STRING "${${_ftppx_var}_HELP}")
    if(NOT ${_ftppx_var}_PLATFORMS STREQUAL "every" AND NOT ${_ftppx_var}_PLATFORMS STREQUAL "${platform}"
       AND NOT "${${_ftppx_var}}" STREQUAL "${${_ftppx_var}_DEFAULT}")
      message(FATAL_ERROR "${_ftppx_var} is taken only by the ${${_ftppx_var}_PLATFORMS} build")
    endif()
  endforeach()
endmacro()

# Why `value` cannot be a setting of `kind` (app/SettingsList.h); empty
# when it can.
function(ftppx_setting_refusal var kind value out)
  set(reason "")
  if(kind STREQUAL "port")
    if(NOT value MATCHES "^[0-9]+$" OR value GREATER 65535)
      set(reason "${var} \"${value}\" is not a port number")
    endif()
  elseif(kind STREQUAL "host")
    if(value MATCHES "^[ \t]*$")
      set(reason "${var} is empty: every run would fail to reach it")
    endif()
  elseif(kind STREQUAL "digests")
    # As the program reads the list: items between semicolons, blanks
    # around them ignored, empty items skipped.
    foreach(item IN LISTS value)
      string(STRIP "${item}" item)
      if(NOT item STREQUAL "" AND NOT item MATCHES "^[0-9A-Fa-f]+$")
        set(reason "${var}: \"${item}\" is not a SHA-256 digest (64 hex digits)")
        break()
      endif()
      string(LENGTH "${item}" digits)
      if(NOT item STREQUAL "" AND NOT digits EQUAL 64)
        set(reason "${var}: \"${item}\" has ${digits} hex digits, a SHA-256 digest has 64")
        break()
      endif()
    endforeach()
  elseif(kind STREQUAL "version")
    ftppx_version_refusal("${value}" reason)
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

# Refuses settings of a build for `platform` that can never work, each by
# the rule of its kind in the list. A build that accepts no installer at
# all (no digest, and no signer where signers are taken) is refused too,
# unless it is a development build (`development`: tests, benchmarks or
# fuzz targets), where ftpPX itself is only built beside them.
function(ftppx_settings_check platform development)
  foreach(var IN LISTS FTPPX_SETTINGS)
    if(NOT ${var}_PLATFORMS STREQUAL "every" AND NOT ${var}_PLATFORMS STREQUAL "${platform}")
      continue()
    endif()
    ftppx_setting_refusal(${var} ${${var}_KIND} "${${var}}" reason)
    if(reason)
      message(FATAL_ERROR "${reason}")
    endif()
  endforeach()
  string(REGEX REPLACE "[ \t;]" "" digests "${FTPPX_INSTALLER_SHA256}")
  set(signers "")
  if(platform STREQUAL "windows")
    string(REGEX REPLACE "[ \t;]" "" signers "${FTPPX_INSTALLER_SIGNERS}")
  endif()
  if(digests STREQUAL "" AND signers STREQUAL "")
    if(platform STREQUAL "windows")
      set(what "no FTPPX_INSTALLER_SHA256 and no FTPPX_INSTALLER_SIGNERS")
    else()
      set(what "no FTPPX_INSTALLER_SHA256")
    endif()
    set(text "${what}: ftpPX would refuse every installer. Give the installer's SHA-256 digest")
    if(development)
      message(WARNING "${text} (this development build goes on: its tests use ftpPX_test)")
    else()
      message(FATAL_ERROR "${text}.")
    endif()
  endif()
endfunction()

# Writes `content` to `path` unless the file holds it already (so that an
# unchanged setting compiles nothing again).
function(ftppx_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# ftppx_settings_write(target header info platform mode): the values of one
# program for `platform` into `header` (SettingsValues.h) and, as
# <variable>=<value> lines, into `info` (empty: no such file). Mode CACHE
# takes each value from its variable; mode TEST from the list's test
# column, unless FTPPX_TEST_VALUE_<variable> is set (the test installer's
# digest, a test port). A setting that the platform does not take gets its
# default.
function(ftppx_settings_write target header info platform mode)
  set(text "// Generated by cmake/settings.cmake from app/SettingsList.h for ${target}.\n#pragma once\n")
  set(lines "")
  foreach(var IN LISTS FTPPX_SETTINGS)
    if(NOT ${var}_PLATFORMS STREQUAL "every" AND NOT ${var}_PLATFORMS STREQUAL "${platform}")
      set(value "${${var}_DEFAULT}")
    elseif(mode STREQUAL "TEST")
      if(DEFINED FTPPX_TEST_VALUE_${var})
        set(value "${FTPPX_TEST_VALUE_${var}}")
      else()
        set(value "${${var}_TEST}")
      endif()
    else()
      set(value "${${var}}")
    endif()
    if(${var}_KIND STREQUAL "port")
      ftppx_setting_refusal(${var} port "${value}" reason)
      if(reason)
        message(FATAL_ERROR "${target}: ${reason}")
      endif()
      set(literal "${value}")
    else()
      string(REPLACE "\\" "\\\\" literal "${value}")
      string(REPLACE "\"" "\\\"" literal "${literal}")
      set(literal "\"${literal}\"")
    endif()
    string(APPEND text "#define ${var}_VALUE ${literal}\n")
    string(APPEND lines "${var}=${value}\n")
  endforeach()
  ftppx_write_if_changed(${header} "${text}")
  if(info)
    ftppx_write_if_changed(${info} "${lines}${FTPPX_SETTINGS_INFO_EXTRA}")
  endif()
endfunction()

# ftppx_settings_accept_test_installer(installer): the test builds accept
# the file `installer`: its digest goes into the digest list, written as a
# list would be by hand (another digest first, blanks, the installer's in
# upper case).
function(ftppx_settings_accept_test_installer installer)
  file(SHA256 ${installer} digest)
  string(TOUPPER "${digest}" digest)
  string(REPEAT "0" 64 other)
  set(FTPPX_TEST_VALUE_FTPPX_INSTALLER_SHA256 "${other}; ${digest} " PARENT_SCOPE)
endfunction()
