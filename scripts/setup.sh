#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: when
# everything is present it only checks and returns.
set -euo pipefail

# --windows: also what the Windows x64 cross-build and its Wine tests need.
if [ "${1:-}" = "--windows" ]; then
    "$(dirname "$0")/setup.sh"
    exec "$(dirname "$0")/setup-windows.sh"
fi

packages=(
    build-essential cmake ninja-build pkg-config ccache
    # Applies our patches to copies of JUCE's format wrappers at configure time.
    patch
    juce-modules-source
    catch2
    xvfb xauth
    # The test host's editor command: pointer and keys through the XTest extension; the editor
    # tests also run under a window manager, as every desktop has one.
    libxtst-dev openbox
    libebur128-dev
    # The typefaces the deliverables embed (read from the installed files at build time).
    fonts-manrope fonts-open-sans
    # The VST2 tests: Ardour's VST2 scanner, VST2 plug-ins that others built, Valgrind.
    ardour zam-plugins lsp-plugins-vst valgrind
    # The DAW tests: Ardour's GUI under a window manager (openbox, above), driven through xdotool;
    # xprop, xwininfo and ImageMagick's import find its windows and read their pixels.
    xdotool x11-utils imagemagick
    # The sanitizer and fuzzing builds.
    clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
