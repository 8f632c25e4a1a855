# Cross-build for 64-bit Windows with Debian's mingw-w64. The posix flavour
# of the compiler gives std::thread and std::mutex; the runtime is linked
# statically so that ftpPX.exe needs only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FTPPX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FTPPX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FTPPX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FTPPX_MINGW_PREFIX}-windres)
set(CMAKE_STRIP ${FTPPX_MINGW_PREFIX}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${FTPPX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine.
find_program(FTPPX_WINE wine)
if(FTPPX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FTPPX_WINE})
endif()
