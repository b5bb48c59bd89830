# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, run and tested under Wine.
#
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake \
#     -DwxWidgets_CONFIG_EXECUTABLE=<wx-msw>/bin/wx-config "-DCMAKE_PREFIX_PATH=<wx-msw>;<googletest-msw>"
#
# scripts/build-windows.sh passes both; scripts/build-wx-msw.sh builds the first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ADMIN_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: std::thread, std::mutex and friends exist (the win32 model lacks them).
set(CMAKE_C_COMPILER ${ADMIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ADMIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ADMIN_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW sysroot and the folders given in
# CMAKE_PREFIX_PATH, never from the host's /usr: glibc's headers break a Windows build.
# The folders in CMAKE_PREFIX_PATH hold cross-built libraries (wxWidgets, GoogleTest): roots too.
set(CMAKE_FIND_ROOT_PATH /usr/${ADMIN_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config, likewise, sees the packages under those roots alone: the host's (GTK, for one) are
# Linux libraries.
set(ADMIN_PKG_CONFIG_LIBDIR ${CMAKE_FIND_ROOT_PATH})
list(TRANSFORM ADMIN_PKG_CONFIG_LIBDIR APPEND /lib/pkgconfig)
list(JOIN ADMIN_PKG_CONFIG_LIBDIR ":" ADMIN_PKG_CONFIG_LIBDIR)
set(ENV{PKG_CONFIG_LIBDIR} "${ADMIN_PKG_CONFIG_LIBDIR}")
set(ENV{PKG_CONFIG_PATH} "")

# Static: the programs then need no libstdc++-6.dll, libgcc or libwinpthread beside them, and
# GoogleTest's discovery under Wine finds every DLL it needs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CLI11 and nlohmann/json are header-only: these configs give the cross build their headers alone.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64/CLI11 CACHE PATH "CLI11 headers for the cross build")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64/nlohmann_json
    CACHE PATH "nlohmann/json headers for the cross build")

# Test programs run under Wine, in the prefix given as ADMIN_WINEPREFIX (default: WINEPREFIX, or
# wine-prefix in the build tree). scripts/with-wine.sh prepares it and keeps its server running; run
# ctest through it. Wine's debug messages would be mixed into the tests' output, and Mono and Gecko
# are neither installed nor needed.
find_program(ADMIN_WINE NAMES wine wine64 REQUIRED)
if(DEFINED ENV{WINEPREFIX})
  set(ADMIN_WINEPREFIX_DEFAULT $ENV{WINEPREFIX})
else()
  set(ADMIN_WINEPREFIX_DEFAULT ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
set(ADMIN_WINEPREFIX ${ADMIN_WINEPREFIX_DEFAULT} CACHE PATH "Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${ADMIN_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    ${ADMIN_WINE})
# GoogleTest lists a program's tests when ctest runs, under the prepared Wine, not while building:
# the build then needs no Wine at all.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
