# Cross-build for 32-bit Windows with Debian's mingw-w64 (POSIX thread model), run under wine.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
#
# The libraries that Debian ships no mingw package of (fmt, jsoncpp, yaml-cpp, GoogleTest, libcurl)
# come from scripts/install-win-deps.sh, installed into QEL_WIN_DEPS (the environment variable or
# the cache variable of that name; default /opt/qel-win-deps). zlib comes from libz-mingw-w64-dev.
# Everything links statically: the binaries need no DLL but the system's own.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QEL_MINGW_TRIPLE i686-w64-mingw32)
set(QEL_MINGW_SYSROOT /usr/${QEL_MINGW_TRIPLE})

if(NOT QEL_WIN_DEPS)
  if(DEFINED ENV{QEL_WIN_DEPS} AND NOT "$ENV{QEL_WIN_DEPS}" STREQUAL "")
    set(QEL_WIN_DEPS "$ENV{QEL_WIN_DEPS}")
  else()
    set(QEL_WIN_DEPS /opt/qel-win-deps)
  endif()
endif()
set(QEL_WIN_DEPS_PREFIX "${QEL_WIN_DEPS}/${QEL_MINGW_TRIPLE}")
# try_compile projects read this file again; they must see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEL_WIN_DEPS)

set(CMAKE_C_COMPILER ${QEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_MINGW_TRIPLE}-windres)

# SSE arithmetic, as on x86-64: x87's extended precision rounds 32-bit float results differently.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# No libstdc++-6.dll, libgcc_s_dw2-1.dll or libwinpthread-1.dll at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH ${QEL_WIN_DEPS_PREFIX} ${QEL_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# FindZLIB takes libz.dll.a by default, which would make the binaries import zlib1.dll.
set(ZLIB_INCLUDE_DIR ${QEL_MINGW_SYSROOT}/include CACHE PATH "")
set(ZLIB_LIBRARY ${QEL_MINGW_SYSROOT}/lib/libz.a CACHE FILEPATH "")

# pkg-config (jsoncpp) looks at the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${QEL_WIN_DEPS_PREFIX}/lib/pkgconfig:${QEL_MINGW_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs (add_test, gtest_discover_tests) run under 32-bit wine, through wine-run.sh,
# which keeps the processes wine starts on the side (its desktop process) off the test
# runner's output pipe. Keep a `wineserver -p` running for a whole test run: a cold wine start
# costs most of a second per process.
find_program(QEL_WINE wine)
if(QEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${QEL_WINE})
endif()
