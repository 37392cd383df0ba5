# Cross-building the Qt-free code for 64-bit Windows with mingw-w64 (the
# posix-threads compiler, which std::thread and GoogleTest need). Every
# program is linked statically, so it runs without DLLs beside it (under Wine
# too). The third-party libraries come from scripts/windows-deps; pass its
# prefix as KELVARA_MINGW_PREFIX (or in the environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KV_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KV_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW_HOST}-windres)

if(NOT KELVARA_MINGW_PREFIX AND DEFINED ENV{KELVARA_MINGW_PREFIX})
  set(KELVARA_MINGW_PREFIX "$ENV{KELVARA_MINGW_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVARA_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW_HOST} ${KELVARA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib's package also ships an import library, which find_library would take
# first (the platform files set the suffixes after this file).
set(ZLIB_LIBRARY /usr/${KV_MINGW_HOST}/lib/libz.a CACHE FILEPATH "zlib, static")

# pkg-config looks only at the cross prefix, never at the build machine's .pc files.
if(KELVARA_MINGW_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${KELVARA_MINGW_PREFIX}/lib/pkgconfig:/usr/${KV_MINGW_HOST}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
