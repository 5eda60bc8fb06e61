#!/bin/bash
# The simulator refuses a track it cannot run with one message on standard
# output and exit status 1, before it opens any window.
# usage: refusal_test.sh QUORVEX TRACKDIR [SANITIZED]
set -u
quorvex=$1 trackdir=$2 sanitized=${3:-OFF}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy
failures=0

# expect NAME MESSAGE: runs the simulator in $work and compares what it says.
expect() {
    local out status
    out=$(cd "$work" && "$quorvex" 2>/dev/null)
    status=$?
    if [ "$status" != 1 ] || [ "$out" != "$2" ]; then
        echo "FAIL: $1: exit status $status, output:"
        printf '%s' "$out" | cat -A
        echo
        failures=$((failures + 1))
    fi
}

expect "no track" $'Error: File tracks/track5 could not be open\r'

cp -r "$trackdir/tracks" "$work/"
printf 'objtypes 0\nobjects 1\n1 0 0 0 0 0 0 0 0\n' >"$work/tracks/track5"
expect "no object type" $'Error: there is no object type \'1\'\r'

cp "$trackdir/tracks/track5" "$work/tracks/track5"
printf 'traffic 2 10\n' >>"$work/tracks/track5"
expect "traffic of types the track lacks" $'Error: \'tracks/track5\' - traffic needs object types 26, 27 and 28\r'

# AddressSanitizer ends the process itself when operator new runs out of
# memory, so the last case runs in the plain build only.
if [ "$sanitized" = ON ]; then
    [ "$failures" = 0 ] && echo "refusal test passed (out of memory not tried under the sanitizers)"
    exit $((failures > 0))
fi

# Type 4 the road, the others dials up to 28, so that the cars have their
# types; then more cars than memory holds.
dial="tracks/dial.f tracks/dial.c tracks/none.r tracks/none.o"
{
    echo "objtypes 28"
    for t in $(seq 28); do
        if [ "$t" = 4 ]; then echo "tracks/road.f tracks/road.c tracks/road.r tracks/none.o"; else echo "$dial"; fi
    done
    sed -n '/^objects/,$p' "$trackdir/tracks/track5"
    echo "traffic 500000000 10"
} >"$work/tracks/track5"
expect "more cars than memory holds" "Out of memory"

[ "$failures" = 0 ] && echo "refusal test passed"
exit $((failures > 0))
