#!/usr/bin/env bash
# How much processor time an open editor costs while nothing changes on it.
#
# Opens the plug-in's editor with the test host in real time and reads the host's CPU time
# (user + system, from /proc) over a window that starts once the editor is up. Prints the whole
# process's cost and its threads' costs, each as a fraction of one core; "editor" is everything
# but the host's audio thread ("Host Audio"), which is the audio's own cost.
#
#   tools/measure/editor-cpu.sh PLUGIN [--size N] [--seconds S] [--music FILE.wav] [--set ID=V]... [--closed]
#
# Needs an X display (run it under xvfb-run). Without --music the host plays silence. With
# --closed the same host plays the same way with no editor open during the window: the baseline
# that the open editor's figures are compared with.
set -euo pipefail

plugin=${1:?usage: editor-cpu.sh PLUGIN [--size N] [--seconds S] [--music FILE] [--set ID=V]...}
shift
size=600
seconds=20
closed=0
extra=()

while [[ $# -gt 0 ]]; do
    case $1 in
        --size) size=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --music) extra+=(--play "$2"); shift 2 ;;
        --set) extra+=(--set "$2"); shift 2 ;;
        --closed) closed=1; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

here=$(cd "$(dirname "$0")/../.." && pwd)
host=${ZENDRO_HOST:-$here/build/tools/zendro-host}
settle=3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

span=$(( (settle + seconds + 2) * 1000 ))

if [[ $closed -eq 1 ]]; then
    # The editor opens only after the window, for a moment.
    extra+=(--closed "$span" --wait 100)
else
    extra+=(--wait "$span")
fi

"$host" editor "$plugin" "$out/shot.png" --size "$size" "${extra[@]}" > "$out/log" 2>&1 &
pid=$!

ticks=$(getconf CLK_TCK)

# utime + stime (fields 14 and 15) of every thread, as "name ticks" lines.
sample() {
    for stat in /proc/"$pid"/task/*/stat; do
        local line
        line=$(cat "$stat" 2>/dev/null) || continue
        local name=${line#*(}
        name=${name%)*}
        local rest=${line##*) }
        read -r -a fields <<< "$rest"
        echo "${name// /_} $(( fields[11] + fields[12] ))"
    done
}

sleep "$settle"
before=$(sample)
start=$(date +%s.%N)
sleep "$seconds"
after=$(sample)
end=$(date +%s.%N)
wait "$pid" || true

awk -v ticks="$ticks" -v t0="$start" -v t1="$end" '
    NR == FNR { b[$1] += $2; next }
    { a[$1] += $2 }
    END {
        span = t1 - t0
        for (n in a) { d = (a[n] - b[n]) / ticks / span; total += d; if (n != "Host_Audio") editor += d; per[n] = d }
        printf "total %.4f\neditor %.4f\n", total, editor
        for (n in per) if (per[n] > 0.0005) printf "  %-24s %.4f\n", n, per[n]
    }' <(echo "$before") <(echo "$after")
