#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${ZENDRO_BUILD_DIR:-build}"
jobs="$(nproc)"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$jobs"

# The GUI and message-thread tests need a display; a virtual one serves on machines without.
run_tests=(ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${run_tests[@]}"
else
    "${run_tests[@]}"
fi

# The Windows x64 deliverables, cross-built with MinGW-w64 and tested under Wine against the
# Linux build above. ZENDRO_WINDOWS=0 skips them.
if [ "${ZENDRO_WINDOWS:-1}" != "0" ]; then
    ./scripts/test-windows.sh
fi

# The same suite under AddressSanitizer + UndefinedBehaviorSanitizer, in its own build folder,
# then each fuzz target briefly (README: "Sanitizers" and "Fuzzing"). ZENDRO_SKIP_SANITIZERS=1
# leaves them out of a local run.
if [ "${ZENDRO_SKIP_SANITIZERS:-}" != "1" ]; then
    ./scripts/sanitize.sh 20
fi
