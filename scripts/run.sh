#!/usr/bin/env bash
# Builds Zendro, installs Zendro.vst3 into ~/.vst3 and the VST2 Zendro.so into ~/.vst, then loads
# the installed VST3 the way a
# DAW does: prints its parameters and latency and renders a generated test signal through it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${ZENDRO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$(nproc)" --target Zendro_VST3 Zendro_VST zendro-host
cmake --install "$build_dir"

plugin="$HOME/.vst3/Zendro.vst3"
host="$build_dir/tools/zendro-host"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== what a host sees of $plugin"
"$host" info "$plugin"

echo "== rendering a 2 s sweep and noise through it"
"$host" generate "$work/in.wav" --seconds 2
"$host" render "$plugin" "$work/in.wav" "$work/out.wav" --set focus=60 --set push=25
ls -l "$work/in.wav" "$work/out.wav"
