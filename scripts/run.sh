#!/usr/bin/env bash
# Builds Zendro, installs Zendro.vst3 into ~/.vst3 and the VST2 Zendro.so into ~/.vst, then loads
# the installed plug-ins the way a DAW does: prints the parameters and latency of the VST3 and
# renders a generated test signal through it, then renders the same through the VST2.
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

vst2="$HOME/.vst/Zendro.so"
echo "== the same through $vst2"
"$host" render "$vst2" "$work/in.wav" "$work/out2.wav" --set focus=60 --set push=25 2>/dev/null
if cmp -s "$work/out.wav" "$work/out2.wav"; then
    echo "the VST2 renders bit for bit what the VST3 renders"
else
    echo "the VST2 renders differently from the VST3" >&2
    exit 1
fi
