#!/usr/bin/env bash
# Runs each libFuzzer target for a fixed time, from a copy of its seed corpus and its kept
# findings, in the sanitizer build folder (ZENDRO_ASAN_BUILD_DIR, default build-asan; build it
# with ./scripts/sanitize.sh first).
#
#   ./scripts/fuzz.sh [SECONDS [TARGET...]]     (default 600 s each; targets: state vst3-state preset text)
#
# Targets run side by side, one core each. A finding stops its target, is written to
# fuzz-findings/ and makes the script fail; keep it under tests/fuzz/regressions/TARGET once the
# fault is mended
# (the VST3 target's under regressions/state).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(state vst3-state preset text)
build_dir="${ZENDRO_ASAN_BUILD_DIR:-build-asan}"
findings="$PWD/fuzz-findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    # The VST3 target takes the state target's inputs.
    inputs="${target#vst3-}"
    cp tests/fuzz/corpus/"$inputs"/* tests/fuzz/regressions/"$inputs"/* "$work/$target/"
    # Leak checks per input are off: the plug-in's shared JUCE state (string pools) grows by
    # design; the sanitizer still reports leaks at exit.
    "$build_dir/tests/fuzz/zendro-fuzz-$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work/$target" \
        > "$work/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then result=ok; else result=FINDING; status=1; fi
    runs="$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$work/$target.log" | grep -Eo '[0-9]+$' || echo 0)"
    speed="$(grep -Eo 'stat::average_exec_per_sec: *[0-9]+' "$work/$target.log" | grep -Eo '[0-9]+$' || echo 0)"
    echo "fuzz $target: $result, $runs runs, $speed per second"
    [ "$result" = ok ] || tail -40 "$work/$target.log"
done
exit $status
