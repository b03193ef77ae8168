# Cross-build for 64-bit Windows with Debian's mingw-w64 (GCC, posix threads).
# Used by tools/windows/deps.sh for the libraries and by the Windows build of
# the game and its tests; programs are linked statically so that they need
# only Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STAPIX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STAPIX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STAPIX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${STAPIX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${STAPIX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs, test discovery and build-time tools run under Wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
endif()
