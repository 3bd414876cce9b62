#!/usr/bin/env bash
# Both sides of the VST2 interface under Valgrind: the test host's VST2 hosting running VST2
# plug-ins that others built, and Zendro's VST2 rendering and restoring its state in the test
# host. Any memory error fails the test.
#
#   vst2-under-valgrind.sh HOST_TESTS HOST_TOOL ZENDRO_VST2
set -euo pipefail

host_tests="$1"
host_tool="$2"
zendro_vst2="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

check=(valgrind --error-exitcode=1 -q)

"${check[@]}" "$host_tests" "[plugins]"

"$host_tool" generate "$work/in.wav" --seconds 0.5
"${check[@]}" "$host_tool" render "$zendro_vst2" "$work/in.wav" "$work/out.wav" --block 256 \
    --set push=30 --set harmonics=30 --set dimension=20 --set dither=1 --save-state "$work/state"
"${check[@]}" "$host_tool" info "$zendro_vst2" --state "$work/state"
