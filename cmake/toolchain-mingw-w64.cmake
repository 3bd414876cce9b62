# Cross-compiles for Windows x64 with Debian's MinGW-w64 toolchain (posix threads, which JUCE's
# std::thread use needs). Prepared by ./scripts/setup-windows.sh:
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
#
# Libraries and headers are looked up only in the MinGW sysroot and in the local prefix with the
# static libpng and libjpeg (ZENDRO_WINDOWS_DEPS, default build-deps/mingw-w64); programs, such as
# JUCE's juceaide, come from the build machine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZENDRO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZENDRO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENDRO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENDRO_MINGW_TRIPLET}-windres)

if(NOT ZENDRO_WINDOWS_DEPS)
    if(DEFINED ENV{ZENDRO_WINDOWS_DEPS})
        set(ZENDRO_WINDOWS_DEPS "$ENV{ZENDRO_WINDOWS_DEPS}")
    else()
        get_filename_component(ZENDRO_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-deps/mingw-w64" ABSOLUTE)
    endif()
endif()
set(ZENDRO_WINDOWS_DEPS "${ZENDRO_WINDOWS_DEPS}" CACHE PATH "Prefix of the static MinGW libpng and libjpeg")

# try_compile projects get the toolchain file again, but not the cache: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENDRO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${ZENDRO_MINGW_TRIPLET} "${ZENDRO_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's JUCE package is found on the build machine: it is headers, sources and juceaide.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package")

