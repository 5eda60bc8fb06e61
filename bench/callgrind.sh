#!/bin/bash
# Instructions per frame of our rasterizer (displaysdl and all it calls),
# counted by callgrind: a figure that does not move with the machine's load.
# Each workload runs twice, with few and with more frames, every frame
# counted (--burst 1); the difference over the extra frames leaves out
# start-up and set-up. Every list of a workload is timed at least once, so
# the lap's 40 lists take more frames than that.
# usage: bench/callgrind.sh RASTERBENCH [TRACKDIR [RASTERBENCH OPTIONS...]]
#   e.g. bench/callgrind.sh build/bench/rasterbench "" --baseline
set -euo pipefail
bench=$1
track=${2:-}
shift $(( $# < 2 ? $# : 2 ))
extra=("$@")
command -v valgrind > /dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions collected inside displaysdl over a run of $2 frames of workload $1.
count() {
    local args=(--ours --workloads "$1" --frames "$2" --warmup 0 --burst 1 "${extra[@]}")
    [ -n "$track" ] && args+=(--track "$track" --lap 40)
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --dump-instr=no \
        --toggle-collect='displaysdl(*' "$bench" "${args[@]}" > /dev/null 2> "$work/log" ||
        { cat "$work/log" >&2; exit 1; }
    sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/out"
}

printf '%-10s %16s\n' workload "instr/frame"
workloads="a b c"
[ -n "$track" ] && workloads="$workloads d"
for w in $workloads; do
    few=2 more=12
    [ "$w" = d ] && few=50 more=100
    a=$(count "$w" $few)
    b=$(count "$w" $more)
    printf '%-10s %16d\n' "($w)" $(( (b - a) / (more - few) ))
done
