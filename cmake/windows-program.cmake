# The Windows program ftpPX.exe, built from app/'s sources with the Win32
# backend (included by the top-level CMakeLists.txt instead of app/ when
# building for Windows). The same FTPPX_* settings as the Linux build.
set(FTPPX_APP ${PROJECT_SOURCE_DIR}/app)
set(FTPPX_PRIMARY_HOST "ftp.paginex.example" CACHE STRING "FTP server that serves the mirror list")
set(FTPPX_FALLBACK_HOST "ftp2.paginex.example" CACHE STRING "FTP server used when no mirror can be taken")
set(FTPPX_ANONYMOUS_EMAIL "anonymous@paginex.example" CACHE STRING "Password of the anonymous login")
set(FTPPX_MANUAL_INSTALL_ADDRESS "http://www.paginex.example/client/newuser/" CACHE STRING
    "Web page quoted in the failure message")
set(FTPPX_FTP_PORT "21" CACHE STRING "Port of every FTP connection")
set(FTPPX_INSTALLER_SHA256 "" CACHE STRING "Accepted SHA-256 digests of the installer, hex, separated by ;")
set(FTPPX_VERSION "1.0.0.0" CACHE STRING "Version in the program's version resource (four numbers)")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FTPPX_APP}/FTPMain.form)
file(READ ${FTPPX_APP}/FTPMain.form FTPPX_FORM_TEXT)
configure_file(${FTPPX_APP}/FTPMainFormText.cpp.in ${CMAKE_BINARY_DIR}/app/FTPMainFormText.cpp @ONLY)

file(GLOB FTPPX_APP_SOURCES CONFIGURE_DEPENDS ${FTPPX_APP}/*.cpp)
list(REMOVE_ITEM FTPPX_APP_SOURCES ${FTPPX_APP}/ftpPX.cpp)
add_library(ftppx_core STATIC ${FTPPX_APP_SOURCES} ${CMAKE_BINARY_DIR}/app/FTPMainFormText.cpp)
target_include_directories(ftppx_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ftppx_core PUBLIC pxnet)

string(REPLACE "." "," FTPPX_VERSION_COMMAS "${FTPPX_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.rc ${CMAKE_BINARY_DIR}/app/ftpPX.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/ftpPX.manifest ${CMAKE_BINARY_DIR}/app/ftpPX.manifest COPYONLY)

function(ftppx_c_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# ftppx_windows_program(target primary fallback email address port sha256)
function(ftppx_windows_program FTPPX_TARGET primary fallback email address port sha256)
  ftppx_c_text(FTPPX_PRIMARY_HOST_C "${primary}")
  ftppx_c_text(FTPPX_FALLBACK_HOST_C "${fallback}")
  ftppx_c_text(FTPPX_ANONYMOUS_EMAIL_C "${email}")
  ftppx_c_text(FTPPX_MANUAL_INSTALL_ADDRESS_C "${address}")
  ftppx_c_text(FTPPX_INSTALLER_SHA256_C "${sha256}")
  if(NOT port MATCHES "^[0-9]+$" OR port GREATER 65535)
    message(FATAL_ERROR "${FTPPX_TARGET}: FTP port '${port}' is not a port number")
  endif()
  set(FTPPX_FTP_PORT_C ${port})
  configure_file(${FTPPX_APP}/Settings.cpp.in ${CMAKE_BINARY_DIR}/app/${FTPPX_TARGET}/Settings.cpp @ONLY)
  add_executable(${FTPPX_TARGET} WIN32 ${FTPPX_APP}/ftpPX.cpp ${CMAKE_BINARY_DIR}/app/${FTPPX_TARGET}/Settings.cpp
                 ${CMAKE_BINARY_DIR}/app/ftpPX.rc)
  target_link_libraries(${FTPPX_TARGET} PRIVATE ftppx_core)
  # No runtime DLLs beside the program: the C++ runtime and winpthreads are
  # linked in; only the system's own DLLs are imported.
  target_link_options(${FTPPX_TARGET} PRIVATE -static -mwindows -s -Wl,--gc-sections)
  target_compile_options(${FTPPX_TARGET} PRIVATE -ffunction-sections -fdata-sections)
endfunction()

ftppx_windows_program(ftpPX "${FTPPX_PRIMARY_HOST}" "${FTPPX_FALLBACK_HOST}" "${FTPPX_ANONYMOUS_EMAIL}"
                      "${FTPPX_MANUAL_INSTALL_ADDRESS}" "${FTPPX_FTP_PORT}" "${FTPPX_INSTALLER_SHA256}")
