# What the Linux and the Windows program share: the build settings, the
# window's description compiled in, the app's sources as ftppx_core, and the
# settings source of one program. Included by app/CMakeLists.txt and by
# cmake/windows-program.cmake.
set(FTPPX_APP ${PROJECT_SOURCE_DIR}/app)

include(${PROJECT_SOURCE_DIR}/cmake/settings.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FTPPX_SETTINGS_LIST})
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(FTPPX_PLATFORM windows)
else()
  set(FTPPX_PLATFORM posix)
endif()
# The pin needs Authenticode: said before the list's own refusal.
if(FTPPX_PLATFORM STREQUAL "posix" AND NOT "${FTPPX_INSTALLER_SIGNERS}" STREQUAL "")
  message(FATAL_ERROR "FTPPX_INSTALLER_SIGNERS is set, but this POSIX build cannot check an installer's code "
                      "signature (Authenticode is Windows'): it accepts the installer by FTPPX_INSTALLER_SHA256 "
                      "alone. Leave FTPPX_INSTALLER_SIGNERS empty and list the installer's digest.")
endif()
ftppx_settings_cache(${FTPPX_PLATFORM})
if(FTPPX_TESTS OR FTPPX_BENCH OR FTPPX_FUZZ)
  ftppx_settings_check(${FTPPX_PLATFORM} TRUE)
else()
  ftppx_settings_check(${FTPPX_PLATFORM} FALSE)
endif()

# The window's description, compiled in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FTPPX_APP}/FTPMain.form)
file(READ ${FTPPX_APP}/FTPMain.form FTPPX_FORM_TEXT)
configure_file(${FTPPX_APP}/FTPMainFormText.cpp.in ${CMAKE_BINARY_DIR}/app/FTPMainFormText.cpp @ONLY)

file(GLOB FTPPX_APP_SOURCES CONFIGURE_DEPENDS ${FTPPX_APP}/*.cpp)
# Everything of app/ but the program entry and the settings, which each
# program compiles with its own values.
list(REMOVE_ITEM FTPPX_APP_SOURCES ${FTPPX_APP}/ftpPX.cpp ${FTPPX_APP}/Settings.cpp)
add_library(ftppx_core STATIC ${FTPPX_APP_SOURCES} ${CMAKE_BINARY_DIR}/app/FTPMainFormText.cpp)
target_include_directories(ftppx_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ftppx_core PUBLIC pxnet)
# Which platform the program is for (app/Platforms.h): its options and exit codes.
if(FTPPX_PLATFORM STREQUAL "windows")
  target_compile_definitions(ftppx_core PUBLIC FTPPX_FOR_WINDOWS=1)
else()
  target_compile_definitions(ftppx_core PUBLIC FTPPX_FOR_WINDOWS=0)
endif()

# ftppx_program_settings(target mode [installer]): compiles the settings
# into the program `target`, from the cache variables (mode CACHE) or the
# test values (mode TEST, with bin/<target>.settings beside the program
# telling the tests what was compiled in and, as installer=, the test
# installer).
function(ftppx_program_settings target mode)
  set(folder ${CMAKE_BINARY_DIR}/app/${target})
  set(info "")
  if(mode STREQUAL "TEST")
    set(info ${CMAKE_BINARY_DIR}/bin/${target}.settings)
    set(FTPPX_SETTINGS_INFO_EXTRA "installer=${ARGV2}\n")
  endif()
  ftppx_settings_write(${target} ${folder}/SettingsValues.h "${info}" ${FTPPX_PLATFORM} ${mode})
  target_sources(${target} PRIVATE ${FTPPX_APP}/Settings.cpp)
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
