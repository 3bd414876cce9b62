#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and the fuzz targets
# (clang 14, its own folder: ZENDRO_ASAN_BUILD_DIR, default build-asan), runs the whole test
# suite under them with the validation battery's shorter variants, then each fuzz target briefly.
#
#   ./scripts/sanitize.sh [FUZZ_SECONDS_PER_TARGET]    (default 20; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${ZENDRO_ASAN_BUILD_DIR:-build-asan}"
jobs="$(nproc)"
fuzz_seconds="${1:-20}"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZENDRO_SANITIZE=ON -DZENDRO_FUZZ=ON
cmake --build "$build_dir" -j "$jobs"

export ZENDRO_QUICK_VALIDATION=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/cmake/lsan-suppressions.txt}"
# Left out: the tests that run programs and plug-ins built elsewhere (Ardour's scanner, Debian's
# VST2 plug-ins, Valgrind), which cannot load or run sanitized code, or leak on their own.
outside="Ardour's VST2 scanner|VST2 plug-ins that others built|MIDI that a VST2 plug-in sends|under Valgrind"
run_tests=(ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 900 -E "$outside")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${run_tests[@]}"
else
    "${run_tests[@]}"
fi

if [ "$fuzz_seconds" != 0 ]; then
    ./scripts/fuzz.sh "$fuzz_seconds"
fi
