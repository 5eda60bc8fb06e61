#!/bin/bash
# The plot of the stored telemetry of qvrun's scripted run, compared with
# the stored drawing; then telemetry that is not, and a full disk.
# usage: qvplot_test.sh QVPLOT GOLDEN [--update]
# GOLDEN holds qvrun/telemetry.csv and qvplot/telemetry.svg. After a
# deliberate change of the drawing, regenerate it with
#   bash tests/tools/qvplot_test.sh build/tools/qvplot/qvplot tests/golden --update
# and look at it before committing it.
set -u
qvplot=$(readlink -f "$1") golden=$(readlink -f "$2") update=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$golden" && "$qvplot" -o "$work/telemetry.svg" qvrun/telemetry.csv) || fail "qvplot ended with status $?"
[ "$update" = --update ] && cp "$work/telemetry.svg" "$golden/qvplot/telemetry.svg"
if ! diff -u "$golden/qvplot/telemetry.svg" "$work/telemetry.svg" >"$work/diff"; then
    fail "the plot differs from the stored one:"
    head -40 "$work/diff"
fi

# expectrefusal WHY FILE: status 1, the one line on standard error, nothing written.
expectrefusal() {
    local err status
    err=$(cd "$work" && "$qvplot" -o plot.svg "$2" 2>&1)
    status=$?
    [ "$status" = 1 ] && [ "$err" = "$1" ] || fail "'$2': status $status, stderr '$err'"
    [ -e "$work/plot.svg" ] && fail "'$2': a plot was written"
    rm -f "$work/plot.svg"
}
head -3 "$golden/qvrun/telemetry.csv" >"$work/bad.csv"
printf '4,0.4,fast,0,1,1,4,0,0,0,0,0,0,0,22,19\n' >>"$work/bad.csv"
expectrefusal "qvplot: bad.csv line 4: 'fast' is not a speed" bad.csv
head -3 "$golden/qvrun/telemetry.csv" >"$work/bad.csv"
printf '4,0.1,0,0,1,1,4,0,0,0,0,0,0,0,22,19\n' >>"$work/bad.csv"
expectrefusal "qvplot: bad.csv line 4: '0.1' is not a run time after the last" bad.csv
head -3 "$golden/qvrun/telemetry.csv" >"$work/bad.csv"
printf '4,0.4,0,0,1,7,4,0,0,0,0,0,0,0,22,19\n' >>"$work/bad.csv"
expectrefusal "qvplot: bad.csv line 4: '7' is not a road status (1, 0, -1)" bad.csv
head -3 "$golden/qvrun/telemetry.csv" >"$work/bad.csv"
printf '4,0.4,0\n' >>"$work/bad.csv"
expectrefusal "qvplot: bad.csv line 4: 3 fields, the header has 16" bad.csv
head -1 "$golden/qvrun/telemetry.csv" >"$work/empty.csv"
expectrefusal "qvplot: empty.csv: no frames" empty.csv
printf 'frame,time\n1,0.1\n' >"$work/other.csv"
expectrefusal "qvplot: other.csv line 1: no columns time, speed and status: not the telemetry of qvrun -T" other.csv
expectrefusal "qvplot: cannot read '$work': Is a directory" "$work"
err=$("$qvplot" -o "" "$golden/qvrun/telemetry.csv" 2>&1 >"$work/out.svg")
status=$?
[ "$status" = 2 ] && [ "${err%%$'\n'*}" = "qvplot: an empty name for -o" ] && [ ! -s "$work/out.svg" ] ||
    fail "an empty name for -o: status $status, stderr '${err%%$'\n'*}'"
err=$("$qvplot" "$golden/qvrun/telemetry.csv" 2>&1 >/dev/full)
status=$?
[ "$status" = 1 ] && [ "$err" = "qvplot: cannot write standard output: No space left on device" ] ||
    fail "a full disk: status $status, stderr '$err'"

[ "$failures" = 0 ] && echo "qvplot test passed"
exit $((failures > 0))
