#!/bin/bash
# The track checker on fixtures that each break one rule of the track
# contract, or keep one that was taken for a fault (reversed: pieces that
# lie reversed along the road), each in tests/fixtures/tools/check/NAME
# with its report in NAME.out; on the tools' test circuit, whose lanes
# leave the road where the loop begins after a curve and cross the centre
# line on its 90 degree curves (its report in check/circuit.out); and on
# the end-to-end track, clean.
# usage: qvcheck_test.sh QVCHECK FIXTURES E2E
set -u
qvcheck=$1 fixtures=$2 e2e=$3
failures=0

# expect DIR SCENE STATUS EXPECTED: the report, word for word, and the status.
expect() {
    local out status
    out=$("$qvcheck" -C "$1" "$2")
    status=$?
    if [ "$status" != "$3" ] || [ "$out" != "$4" ]; then
        echo "FAIL: $2 in $1: status $status (expected $3), report:"
        printf '%s\n' "$out" | diff -u <(printf '%s\n' "$4") - | tail -n +3
        failures=$((failures + 1))
    fi
}

# fixture, exit status
while read -r name status; do
    expect "$fixtures" "check/$name" "$status" "$(cat "$fixtures/check/$name.out")"
done <<'CASES'
instruments 1
roadtype 1
refpoint 1
joins 1
loneteleporter 1
teleporters 1
traffic 1
orbiters 1
typefiles 0
unreadable 1
reversed 0
vertex 0
nul 0
cutname 1
count 1
refusal 1
CASES

expect "$fixtures" tracks/track5 1 "$(cat "$fixtures/check/circuit.out")"
expect "$e2e" tracks/track5 0 \
"tracks/track5: note: the road, objects 4 to 8, is open: it ends 50.000 from its start
tracks/track5: 0 errors, 0 warnings"

# An empty name for -C, which would check the current directory: a bad
# command line, status 2.
err=$("$qvcheck" -C "" tracks/track5 2>&1 >/dev/null)
status=$?
if [ "$status" != 2 ] || [ "${err%%$'\n'*}" != "qvcheck: an empty name for -C" ]; then
    echo "FAIL: an empty name for -C: status $status, standard error '${err%%$'\n'*}'"
    failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "qvcheck test passed"
exit $((failures > 0))
