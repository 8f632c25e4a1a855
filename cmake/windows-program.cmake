# The Windows program ftpPX.exe, built from app/'s sources with the Win32
# backend (included by the top-level CMakeLists.txt instead of app/ when
# building for Windows). The same FTPPX_* settings as the Linux build.
include(${PROJECT_SOURCE_DIR}/cmake/program.cmake)
set(FTPPX_VERSION "1.0.0.0" CACHE STRING "Version in the program's version resource (four numbers)")

string(REPLACE "." "," FTPPX_VERSION_COMMAS "${FTPPX_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.rc ${CMAKE_BINARY_DIR}/app/ftpPX.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.manifest ${CMAKE_BINARY_DIR}/app/ftpPX.manifest COPYONLY)

# ftppx_windows_program(target primary fallback email address port sha256)
function(ftppx_windows_program FTPPX_TARGET primary fallback email address port sha256)
  ftppx_settings_source(settings ${FTPPX_TARGET} "${primary}" "${fallback}" "${email}" "${address}" "${port}" "${sha256}")
  add_executable(${FTPPX_TARGET} WIN32 ${FTPPX_APP}/ftpPX.cpp ${settings}
                 ${CMAKE_BINARY_DIR}/app/ftpPX.rc)
  target_link_libraries(${FTPPX_TARGET} PRIVATE ftppx_core)
  # No runtime DLLs beside the program: the C++ runtime and winpthreads are
  # linked in; only the system's own DLLs are imported.
  target_link_options(${FTPPX_TARGET} PRIVATE -static -mwindows -s -Wl,--gc-sections)
  target_compile_options(${FTPPX_TARGET} PRIVATE -ffunction-sections -fdata-sections)
endfunction()

ftppx_windows_program(ftpPX "${FTPPX_PRIMARY_HOST}" "${FTPPX_FALLBACK_HOST}" "${FTPPX_ANONYMOUS_EMAIL}"
                      "${FTPPX_MANUAL_INSTALL_ADDRESS}" "${FTPPX_FTP_PORT}" "${FTPPX_INSTALLER_SHA256}")
