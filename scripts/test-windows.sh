#!/usr/bin/env bash
# Builds the Windows x64 deliverables with MinGW-w64 and tests them under Wine: the Windows
# zendro-host must list the fifteen parameters of the Windows Zendro.vst3, and renders through
# the Windows build must match the Linux build's within 1e-5.
#
#   ZENDRO_BUILD_DIR          the Linux build to compare with (default build; built here if needed)
#   ZENDRO_WINDOWS_BUILD_DIR  the Windows build (default build-windows; holds the Wine prefix)
#
# Release only: GNU ld takes 10 minutes or more per Debug binary.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh --windows

linux_dir="${ZENDRO_BUILD_DIR:-build}"
windows_dir="${ZENDRO_WINDOWS_BUILD_DIR:-build-windows}"
jobs="${ZENDRO_JOBS:-$(nproc)}"
start=$SECONDS

# The reference: the Linux plug-in and host of the same tree.
cmake -S . -B "$linux_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux_dir" -j "$jobs" --target Zendro_VST3 zendro-host
reference=$SECONDS

cmake -S . -B "$windows_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
    -DZENDRO_LINUX_BUILD_DIR="$(cd "$linux_dir" && pwd)"
cmake --build "$windows_dir" -j "$jobs"
built=$SECONDS

# The full log stays in the build folder; the summary shows each test and the largest
# Linux/Windows differences.
log="$windows_dir/windows-tests.log"
rc=0
ctest --test-dir "$windows_dir" --output-on-failure -V -j "$jobs" --timeout 600 >"$log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
    cat "$log"
else
    grep -E 'Windows against Linux|both states restore|exports:|imports:|Test +#|tests passed' "$log" | sed -E 's/^[0-9]+: //'
fi
echo "Linux reference build: $((reference - start)) s, Windows build: $((built - reference)) s, Windows tests: $((SECONDS - built)) s"
exit "$rc"
