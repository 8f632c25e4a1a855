# The Windows program ftpPX.exe, built from app/'s sources with the Win32
# backend (included by the top-level CMakeLists.txt instead of app/ when
# building for Windows). The same FTPPX_* settings as the Linux build.
include(${PROJECT_SOURCE_DIR}/cmake/program.cmake)
# FTPPX_VERSION is a setting of app/SettingsList.h, checked with the others
# (cmake/program.cmake, by cmake/version_check.cmake's rule).

string(REPLACE "." "," FTPPX_VERSION_COMMAS "${FTPPX_VERSION}")
set(FTPPX_ICON ${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.ico)

# ftppx_windows_resources(out folder code_page_line): the resource script
# (manifest, icon, version) in app/<folder>/, with the manifest's
# activeCodePage line as given (empty: none), named in out.
function(ftppx_windows_resources out folder FTPPX_MANIFEST_CODE_PAGE)
  set(FTPPX_MANIFEST ${CMAKE_BINARY_DIR}/app/${folder}/ftpPX.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.manifest ${FTPPX_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.rc ${CMAKE_BINARY_DIR}/app/${folder}/ftpPX.rc @ONLY)
  # windres names no dependencies of its own: a changed manifest or icon
  # must compile the resources again.
  set_source_files_properties(${CMAKE_BINARY_DIR}/app/${folder}/ftpPX.rc PROPERTIES
                              OBJECT_DEPENDS "${FTPPX_MANIFEST};${FTPPX_ICON}")
  set(${out} ${CMAKE_BINARY_DIR}/app/${folder}/ftpPX.rc PARENT_SCOPE)
endfunction()
# The program's: the process code page is UTF-8 where Windows has it (10
# 1903 and later). The program does not rely on it: every file name reaches
# the system as UTF-16.
ftppx_windows_resources(FTPPX_RESOURCES resources
  "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>\n")
# The same without it, as an older Windows runs the program (the ANSI code
# page): for the test program ftpPX_no_code_page.
ftppx_windows_resources(FTPPX_RESOURCES_NO_CODE_PAGE resources_no_code_page "")

# ftppx_load_config(target): the load configuration's directory in the
# linked program's header (cmake/pe_load_config.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(ftppx_load_config target)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/pe_load_config.py $<TARGET_FILE:${target}>)
endfunction()

# ftppx_windows_executable(target [resource_script]): the program, without
# its settings.
function(ftppx_windows_executable FTPPX_TARGET)
  set(resources ${FTPPX_RESOURCES})
  if(ARGC GREATER 1)
    set(resources ${ARGV1})
  endif()
  add_executable(${FTPPX_TARGET} WIN32 ${FTPPX_APP}/ftpPX.cpp ${resources})
  target_link_libraries(${FTPPX_TARGET} PRIVATE ftppx_core)
  # No runtime DLLs beside the program: the C++ runtime and winpthreads are
  # linked in; only the system's own DLLs are imported. The load
  # configuration (platform/win32/dll_search.cpp) is linked in always.
  target_link_options(${FTPPX_TARGET} PRIVATE -static -mwindows -s -Wl,--gc-sections
                      -Wl,--require-defined=_load_config_used)
  target_compile_options(${FTPPX_TARGET} PRIVATE -ffunction-sections -fdata-sections)
  ftppx_load_config(${FTPPX_TARGET})
endfunction()

# ftppx_windows_test_program(target installer_target): the test build, as on
# Linux (the test values of app/SettingsList.h), that accepts the Windows
# program `installer_target`. Its digest is known only once that program is
# linked, so the settings are written at build time, by the same list;
# bin/<target>.settings tells the tests what was compiled in.
function(ftppx_windows_test_program FTPPX_TARGET installer)
  set(folder ${CMAKE_BINARY_DIR}/app/${FTPPX_TARGET})
  add_custom_command(
    OUTPUT ${folder}/SettingsValues.h
    COMMAND ${CMAKE_COMMAND} -DTARGET=${FTPPX_TARGET} -DINSTALLER=$<TARGET_FILE:${installer}>
            -DOUT=${folder}/SettingsValues.h -DSETTINGS=${CMAKE_BINARY_DIR}/bin/${FTPPX_TARGET}.settings
            -P ${PROJECT_SOURCE_DIR}/tests/win32/test_program_settings.cmake
    DEPENDS ${installer} ${FTPPX_SETTINGS_LIST} ${PROJECT_SOURCE_DIR}/cmake/settings.cmake
            ${PROJECT_SOURCE_DIR}/tests/win32/test_program_settings.cmake
    COMMENT "Settings of ${FTPPX_TARGET} with the digest of ${installer}")
  ftppx_windows_executable(${FTPPX_TARGET})
  target_sources(${FTPPX_TARGET} PRIVATE ${FTPPX_APP}/Settings.cpp ${folder}/SettingsValues.h)
  target_include_directories(${FTPPX_TARGET} PRIVATE ${folder})
  # The seams that Wine needs to show what Windows does (the test build only):
  # the layer's seam build, and the seams' setting from FTPPX_TEST_*;
  # Windows' limit on plain paths, which Wine does not have.
  set_target_properties(${FTPPX_TARGET} PROPERTIES FTPPX_TEST_SEAMS ON)
  target_sources(${FTPPX_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/win32/shims/test_build_seams.cpp
                 ${PROJECT_SOURCE_DIR}/tests/win32/shims/max_path_limit.cpp)
endfunction()

ftppx_windows_executable(ftpPX)
ftppx_program_settings(ftpPX CACHE)
# The program as a Windows without the UTF-8 process code page runs it (the
# temporary folder test of tests/win32/suites/whole_run.sh); built only when asked.
ftppx_windows_executable(ftpPX_no_code_page ${FTPPX_RESOURCES_NO_CODE_PAGE})
ftppx_program_settings(ftpPX_no_code_page CACHE)
set_target_properties(ftpPX_no_code_page PROPERTIES EXCLUDE_FROM_ALL ON)
