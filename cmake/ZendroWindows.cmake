# The Windows x64 cross-build with MinGW-w64 (configure with cmake/toolchain-mingw-w64.cmake).
# Included from the top-level CMakeLists.txt in place of the Linux system libraries.

# Debian's JUCE uses the system zlib, libpng and libjpeg: the MinGW zlib from Debian, libpng and
# libjpeg as static libraries from ./scripts/setup-windows.sh. FLAC and Ogg Vorbis are not needed.
# Static archives only: the binaries must not depend on a zlib DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

set(ZENDRO_JUCE_SYSTEM_LIBRARIES PNG::PNG JPEG::JPEG ZLIB::ZLIB)
set(ZENDRO_JUCE_PLATFORM_DEFINITIONS JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
set(ZENDRO_JUCE_PLATFORM_OPTIONS
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/mingw/JpegBoolean.h>")

# Every binary carries its own C and C++ runtime, so it imports only Windows system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
# Release binaries ship without the symbol table and the runtime libraries' debug sections (half
# the size).
add_link_options($<$<CONFIG:Release>:-s>)

# Tests run the Windows programs under Wine, in a prefix inside the build folder (created by the
# first run, about 700 MB).
set(ZENDRO_WINE /usr/lib/wine/wine64)
set(ZENDRO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${ZENDRO_WINE_PREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    "${ZENDRO_WINE}")

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    message(WARNING "A Debug cross-build links each binary for ten minutes or more with GNU ld; build Release.")
endif()
