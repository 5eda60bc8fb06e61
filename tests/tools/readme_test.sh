#!/bin/bash
# The complete small track and the complete small layout of
# tracks/README.md as a person would use them: the README shows
# tests/fixtures/readme/track5 and tests/fixtures/readme/mine.layout word
# for word. The track, copied into a directory of its own with the shipped
# type files linked in as q/, passes the checker without a warning and runs
# headless, the car starting on the road with traffic about; the layout
# becomes a track with one command that does the same.
# usage: readme_test.sh QVCHECK QVRUN TRACKGEN SOURCE_ROOT
set -u
qvcheck=$(readlink -f "$1") qvrun=$(readlink -f "$2") trackgen=$(readlink -f "$3")
root=$(readlink -f "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture=$root/tests/fixtures/readme/track5
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# shown FILE: the fenced block after the marker line that names FILE in the
# README.
shown() {
    awk -v marker="<!-- $1 -->" '$0 == marker { found = 1; next }
        found && /^```$/ { if (inside) exit; inside = 1; next }
        inside { print }' "$root/tracks/README.md"
}
shown tests/fixtures/readme/track5 >"$work/shown"
cmp -s "$work/shown" "$fixture" || fail "tracks/README.md does not show $fixture as it is"
layout=$root/tests/fixtures/readme/mine.layout
shown tests/fixtures/readme/mine.layout >"$work/mine.layout"
cmp -s "$work/mine.layout" "$layout" || fail "tracks/README.md does not show $layout as it is"

mkdir -p "$work/mine/tracks"
cp "$fixture" "$work/mine/tracks/track5"
ln -s "$root/tracks" "$work/mine/q"

out=$("$qvcheck" -C "$work/mine")
status=$?
want="tracks/track5: note: the road, objects 4 to 15, closes
tracks/track5: 0 errors, 0 warnings"
[ "$status" = 0 ] && [ "$out" = "$want" ] || fail "qvcheck: status $status, report:
$out"

# Full throttle for 500 frames of 0.02 s: the car starts on the road (status
# 1 on object 4), the nearest traffic car is one of the 4 appended after the
# track's 20 objects, and the run ends with the closing statistics.
printf '1 down lctrl\n' >"$work/script"
out=$(SDL_VIDEODRIVER=dummy "$qvrun" -q -C "$work/mine" -s "$work/script" -T "$work/telemetry" 500)
status=$?
[ "$status" = 0 ] && grep -q '^Distance: ' <<<"$out" || fail "qvrun: status $status, output:
$out"
awk -F, 'NR == 2 && !($6 == 1 && $7 == 4 && $15 >= 21 && $15 <= 24) { bad = 1 }
         END { exit bad || NR != 501 }' "$work/telemetry" ||
    fail "qvrun: the first frame is not on object 4 with a traffic car about: $(sed -n 2p "$work/telemetry")"

# The layout: one command writes the track, which passes the checker
# without a warning and runs with the car on its first road piece.
(cd "$work" && "$trackgen" mine.layout -C made >/dev/null) || fail "trackgen refuses mine.layout"
out=$("$qvcheck" -C "$work/made")
status=$?
want="tracks/track5: note: the road, objects 6 to 25, closes
tracks/track5: 0 errors, 0 warnings"
[ "$status" = 0 ] && [ "$out" = "$want" ] || fail "qvcheck of mine.layout's track: status $status, report:
$out"
out=$(SDL_VIDEODRIVER=dummy "$qvrun" -q -C "$work/made" -s "$work/script" -T "$work/telemetry" 500)
status=$?
[ "$status" = 0 ] && awk -F, 'NR > 1 && !($6 == 1) { bad = 1 } END { exit bad || NR != 501 }' \
    "$work/telemetry" || fail "qvrun of mine.layout's track: status $status, off the road or stopped"

[ "$failures" = 0 ] && echo "readme track test passed"
exit $((failures > 0))
