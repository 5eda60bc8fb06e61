#!/bin/bash
# The map of the tools' test circuit, compared with the stored drawing; the
# simulator's refusal of a missing track, on standard error; an empty name
# for an option.
# usage: qvmap_test.sh QVMAP FIXTURES GOLDEN [--update]
# After a deliberate change of the drawing, regenerate it with
#   bash tests/tools/qvmap_test.sh build/tools/qvmap/qvmap tests/fixtures/tools tests/golden/qvmap --update
# and look at it before committing it.
set -u
qvmap=$(readlink -f "$1") fixtures=$(readlink -f "$2") golden=$3 update=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$qvmap" -C "$fixtures" -o "$work/track.svg" || { echo "FAIL: qvmap ended with status $?"; exit 1; }
[ "$update" = --update ] && cp "$work/track.svg" "$golden/track.svg"
if ! diff -u "$golden/track.svg" "$work/track.svg" >"$work/diff"; then
    echo "FAIL: the map differs from the stored one:"
    head -40 "$work/diff"
    exit 1
fi

# The refusal goes to standard error, never into the map.
err=$("$qvmap" -C "$work" 2>&1 >"$work/out.svg")
status=$?
if [ "$status" != 1 ] || [ "$err" != $'Error: File tracks/track5 could not be open\r' ] ||
    [ -s "$work/out.svg" ]; then
    echo "FAIL: missing track: status $status, standard error '$err', standard output:"
    cat "$work/out.svg"
    exit 1
fi
# An empty name for -C or -o: a bad command line, status 2.
for opt in -C -o; do
    err=$("$qvmap" "$opt" "" 2>&1 >"$work/out.svg")
    status=$?
    if [ "$status" != 2 ] || [ "${err%%$'\n'*}" != "qvmap: an empty name for $opt" ]; then
        echo "FAIL: an empty name for $opt: status $status, standard error '$err'"
        exit 1
    fi
done
echo "qvmap test passed"
