# What the Linux and the Windows program share: the build settings, the
# window's description compiled in, the app's sources as ftppx_core, and the
# settings source of one program. Included by app/CMakeLists.txt and by
# cmake/windows-program.cmake.
set(FTPPX_APP ${PROJECT_SOURCE_DIR}/app)

set(FTPPX_PRIMARY_HOST "ftp.paginex.example" CACHE STRING "FTP server that serves the mirror list")
set(FTPPX_FALLBACK_HOST "ftp2.paginex.example" CACHE STRING "FTP server used when no mirror can be taken")
set(FTPPX_ANONYMOUS_EMAIL "anonymous@paginex.example" CACHE STRING "Password of the anonymous login")
set(FTPPX_MANUAL_INSTALL_ADDRESS "http://www.paginex.example/client/newuser/" CACHE STRING
    "Web page quoted in the failure message")
set(FTPPX_FTP_PORT "21" CACHE STRING "Port of every FTP connection")
set(FTPPX_INSTALLER_SHA256 "" CACHE STRING "Accepted SHA-256 digests of the installer, hex, separated by ;")
set(FTPPX_INSTALLER_SIGNERS "" CACHE STRING
    "Windows: publishers whose signed installer is accepted, subject:<name> or key:<SHA-256 of the key>, separated by ;")
if(NOT WIN32 AND NOT FTPPX_INSTALLER_SIGNERS STREQUAL "")
  message(FATAL_ERROR "FTPPX_INSTALLER_SIGNERS is set, but this POSIX build cannot check an installer's code "
                      "signature (Authenticode is Windows'): it accepts the installer by FTPPX_INSTALLER_SHA256 "
                      "alone. Leave FTPPX_INSTALLER_SIGNERS empty and list the installer's digest.")
endif()

# The window's description, compiled in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FTPPX_APP}/FTPMain.form)
file(READ ${FTPPX_APP}/FTPMain.form FTPPX_FORM_TEXT)
configure_file(${FTPPX_APP}/FTPMainFormText.cpp.in ${CMAKE_BINARY_DIR}/app/FTPMainFormText.cpp @ONLY)

# Everything of app/ but the program entry.
file(GLOB FTPPX_APP_SOURCES CONFIGURE_DEPENDS ${FTPPX_APP}/*.cpp)
list(REMOVE_ITEM FTPPX_APP_SOURCES ${FTPPX_APP}/ftpPX.cpp)
add_library(ftppx_core STATIC ${FTPPX_APP_SOURCES} ${CMAKE_BINARY_DIR}/app/FTPMainFormText.cpp)
target_include_directories(ftppx_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ftppx_core PUBLIC pxnet)

function(ftppx_c_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# ftppx_settings_source(out target primary fallback email address port sha256):
# writes the settings of one program into a source file and names it in out.
function(ftppx_settings_source out FTPPX_TARGET primary fallback email address port sha256)
  ftppx_c_text(FTPPX_PRIMARY_HOST_C "${primary}")
  ftppx_c_text(FTPPX_FALLBACK_HOST_C "${fallback}")
  ftppx_c_text(FTPPX_ANONYMOUS_EMAIL_C "${email}")
  ftppx_c_text(FTPPX_MANUAL_INSTALL_ADDRESS_C "${address}")
  ftppx_c_text(FTPPX_INSTALLER_SHA256_C "${sha256}")
  # Every program of a build has the build's pins (none on POSIX).
  ftppx_c_text(FTPPX_INSTALLER_SIGNERS_C "${FTPPX_INSTALLER_SIGNERS}")
  if(NOT port MATCHES "^[0-9]+$" OR port GREATER 65535)
    message(FATAL_ERROR "${FTPPX_TARGET}: FTP port '${port}' is not a port number")
  endif()
  set(FTPPX_FTP_PORT_C ${port})
  set(source ${CMAKE_BINARY_DIR}/app/${FTPPX_TARGET}/Settings.cpp)
  configure_file(${FTPPX_APP}/Settings.cpp.in ${source} @ONLY)
  set(${out} ${source} PARENT_SCOPE)
endfunction()
