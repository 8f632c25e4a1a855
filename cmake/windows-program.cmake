# The Windows program ftpPX.exe, built from app/'s sources with the Win32
# backend (included by the top-level CMakeLists.txt instead of app/ when
# building for Windows). The same FTPPX_* settings as the Linux build.
include(${PROJECT_SOURCE_DIR}/cmake/program.cmake)
set(FTPPX_VERSION "1.0.0.0" CACHE STRING "Version in the program's version resource (four numbers)")

string(REPLACE "." "," FTPPX_VERSION_COMMAS "${FTPPX_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.rc ${CMAKE_BINARY_DIR}/app/ftpPX.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.manifest ${CMAKE_BINARY_DIR}/app/ftpPX.manifest COPYONLY)

# ftppx_windows_executable(target settings_source): the program with the
# settings of one source file.
function(ftppx_windows_executable FTPPX_TARGET settings)
  add_executable(${FTPPX_TARGET} WIN32 ${FTPPX_APP}/ftpPX.cpp ${settings}
                 ${CMAKE_BINARY_DIR}/app/ftpPX.rc)
  target_link_libraries(${FTPPX_TARGET} PRIVATE ftppx_core)
  # No runtime DLLs beside the program: the C++ runtime and winpthreads are
  # linked in; only the system's own DLLs are imported.
  target_link_options(${FTPPX_TARGET} PRIVATE -static -mwindows -s -Wl,--gc-sections)
  target_compile_options(${FTPPX_TARGET} PRIVATE -ffunction-sections -fdata-sections)
endfunction()

# ftppx_windows_program(target primary fallback email address port sha256)
function(ftppx_windows_program FTPPX_TARGET primary fallback email address port sha256)
  ftppx_settings_source(settings ${FTPPX_TARGET} "${primary}" "${fallback}" "${email}" "${address}" "${port}" "${sha256}")
  ftppx_windows_executable(${FTPPX_TARGET} ${settings})
endfunction()

# ftppx_windows_test_program(target installer_target port): the test build,
# as on Linux (primary 127.0.0.2, fallback 127.0.0.3, a fixed port), that
# accepts the Windows program `installer_target`. Its digest is known only
# once that program is linked, so the settings source is written at build
# time; bin/<target>.settings tells the tests what was compiled in.
function(ftppx_windows_test_program FTPPX_TARGET installer port)
  set(source ${CMAKE_BINARY_DIR}/app/${FTPPX_TARGET}/Settings.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DTARGET=${FTPPX_TARGET} -DINSTALLER=$<TARGET_FILE:${installer}> -DPORT=${port}
            -DTEMPLATE=${FTPPX_APP}/Settings.cpp.in -DOUT=${source}
            -DSETTINGS=${CMAKE_BINARY_DIR}/bin/${FTPPX_TARGET}.settings
            -P ${PROJECT_SOURCE_DIR}/tests/win32/test_program_settings.cmake
    DEPENDS ${installer} ${FTPPX_APP}/Settings.cpp.in ${PROJECT_SOURCE_DIR}/tests/win32/test_program_settings.cmake
    COMMENT "Settings of ${FTPPX_TARGET} with the digest of ${installer}")
  ftppx_windows_executable(${FTPPX_TARGET} ${source})
  # The seams that Wine needs to show what Windows does (the test build only).
  target_sources(${FTPPX_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/win32/test_build_seams.cpp)
endfunction()

ftppx_windows_program(ftpPX "${FTPPX_PRIMARY_HOST}" "${FTPPX_FALLBACK_HOST}" "${FTPPX_ANONYMOUS_EMAIL}"
                      "${FTPPX_MANUAL_INSTALL_ADDRESS}" "${FTPPX_FTP_PORT}" "${FTPPX_INSTALLER_SHA256}")
