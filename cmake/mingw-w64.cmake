# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and gcc-mingw-w64-x86-64-posix):
#
#     cmake -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# Libraries are looked for first in the prefix that tools/windows_deps.sh
# builds libarchive and GoogleTest into, then in MinGW's own tree
# (/usr/x86_64-w64-mingw32, where libz-mingw-w64-dev puts zlib), never in
# the host's /usr. The prefix is <build dir>/windows-prefix unless
# KELVA_WINDOWS_PREFIX names another.
#
# Programs are linked with -static: libgcc, libstdc++, winpthread and every
# library found here go into the .exe, which then needs only the DLLs that
# come with Windows.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix flavour of the compilers: the win32 flavour of GCC 12 has no
# std::thread or std::mutex, and GoogleTest's headers use std::mutex.
set(KELVA_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVA_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVA_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVA_MINGW_TARGET}-windres)

if(NOT KELVA_WINDOWS_PREFIX)
  set(KELVA_WINDOWS_PREFIX ${CMAKE_BINARY_DIR}/windows-prefix)
endif()
# try_compile's projects read this file again; they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${KELVA_WINDOWS_PREFIX} /usr/${KELVA_MINGW_TARGET})
# Programs that run during the build (git, gzip...) are the host's;
# libraries, headers and packages only ever the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's tree holds both libz.a and the import library of zlib1.dll;
# FindZLIB takes the import library unless told otherwise.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
