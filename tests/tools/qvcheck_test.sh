#!/bin/bash
# The track checker on fixtures that each break one rule of the track
# contract (tests/fixtures/tools/check/NAME, its report in NAME.out), on the
# tools' test circuit and on the end-to-end track, both clean.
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
CASES

expect "$fixtures" tracks/track5 0 "tracks/track5: note: the road, objects 4 to 15, closes
tracks/track5: 0 errors, 0 warnings"
expect "$e2e" tracks/track5 0 \
"tracks/track5: note: the road, objects 4 to 8, is open: it ends 50.000 from its start
tracks/track5: 0 errors, 0 warnings"

[ "$failures" = 0 ] && echo "qvcheck test passed"
exit $((failures > 0))
