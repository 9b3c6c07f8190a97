# Cross-builds the native Win32 program with MinGW-w64:
#   cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Everything is linked statically, so the executables need no DLL of the compiler's. Wine, when
# it is there, runs the cross-built programs for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELQ_MINGW_TRIPLET x86_64-w64-mingw32)
# The POSIX thread model gives the full C++ thread library; the plain name is the fallback.
find_program(CMAKE_CXX_COMPILER NAMES ${TELQ_MINGW_TRIPLET}-g++-posix ${TELQ_MINGW_TRIPLET}-g++
  REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${TELQ_MINGW_TRIPLET}-gcc-posix ${TELQ_MINGW_TRIPLET}-gcc
  REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TELQ_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TELQ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(TELQ_WINE NAMES wine wine64)
if(TELQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELQ_WINE})
endif()
