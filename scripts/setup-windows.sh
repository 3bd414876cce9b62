#!/usr/bin/env bash
# Installs what the Windows x64 cross-build and its Wine tests need, all from Debian:
#   - the MinGW-w64 toolchain (posix threads), MinGW zlib and Wine;
#   - static MinGW builds of libpng and libjpeg, which Debian does not package for MinGW. They are
#     built from Debian's own source packages into a local prefix (default build-deps/mingw-w64,
#     or $ZENDRO_WINDOWS_DEPS) that is never committed and is reused when already present.
# Idempotent: with everything in place it only checks and returns.
#
# Usage: ./scripts/setup-windows.sh   (or ./scripts/setup.sh --windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    wine64
    dpkg-dev
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# Another build may hold the dpkg lock for a while: wait for it instead of failing.
apt() {
    for _ in $(seq 60); do
        if DEBIAN_FRONTEND=noninteractive $sudo apt-get "$@"; then
            return 0
        fi
        echo "apt-get failed (lock held?), retrying in 10 s" >&2
        sleep 10
    done
    return 1
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

updated=0
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt update -qq
    updated=1
    apt install -y -qq --no-install-recommends "${missing[@]}"
fi

prefix="${ZENDRO_WINDOWS_DEPS:-$root/build-deps/mingw-w64}"
stamp="$prefix/.complete"

if [ -f "$stamp" ]; then
    exit 0
fi

# apt-get source needs deb-src lines for the same repositories the binaries come from.
enable_deb_src() {
    local lists=/etc/apt/sources.list.d
    if grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list "$lists"; then
        return 1
    fi
    if [ -f "$lists/debian.sources" ]; then
        sed 's/^Types: deb$/Types: deb-src/' "$lists/debian.sources" | $sudo tee "$lists/zendro-deb-src.sources" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$lists/zendro-deb-src.list" >/dev/null
    else
        echo "no apt sources found to derive deb-src lines from" >&2
        exit 1
    fi
    return 0
}

if enable_deb_src || [ "$updated" -eq 0 ]; then
    apt update -qq
fi

src="$prefix-src"
rm -rf "$src"
mkdir -p "$src" "$prefix"
cd "$src"

# The index can list a newer source version than the mirror's pool serves (the fetch answers
# 404): then take the newest version that downloads.
fetch_source() {
    local source="$1" version
    for version in $(apt-cache showsrc "$source" | awk '/^Version:/ { print $2 }' | sort -V -r -u); do
        if apt-get source -qq --download-only "$source=$version" >/dev/null 2>&1; then
            echo "$source $version"
            return 0
        fi
        rm -f "${source}_"*
    done
    echo "no downloadable source package for $source" >&2
    return 1
}

fetch_source libpng1.6
fetch_source libjpeg-turbo
for dsc in *.dsc; do
    dpkg-source -x --no-check "$dsc" >/dev/null
done

# Each step's output goes to a log that is shown only when the step fails.
quietly() {
    "$@" >"$src/step.log" 2>&1 || { cat "$src/step.log" >&2; return 1; }
}

toolchain="$root/cmake/toolchain-mingw-w64.cmake"
common=(-G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -DCMAKE_INSTALL_PREFIX="$prefix" -DZENDRO_WINDOWS_DEPS="$prefix")

quietly cmake -S libjpeg-turbo-*/ -B jpeg-build "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
quietly cmake --build jpeg-build -j "$(nproc)"
quietly cmake --install jpeg-build
# JUCE's loader defines JPEG_INTERNALS, which needs the internal header too.
cp libjpeg-turbo-*/jpegint.h "$prefix/include/"

quietly cmake -S libpng1.6-*/ -B png-build "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
quietly cmake --build png-build -j "$(nproc)"
quietly cmake --install png-build

cd "$root"
rm -rf "$src"
touch "$stamp"
echo "MinGW libpng and libjpeg installed in $prefix"
