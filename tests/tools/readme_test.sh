#!/bin/bash
# The complete small track of tracks/README.md as a person would use it:
# the README shows tests/fixtures/readme/track5 word for word; copied into a
# directory of its own with the shipped type files linked in as q/, it
# passes the checker without a warning and runs headless, the car starting
# on the road with traffic about.
# usage: readme_test.sh QVCHECK QVRUN SOURCE_ROOT
set -u
qvcheck=$(readlink -f "$1") qvrun=$(readlink -f "$2") root=$(readlink -f "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture=$root/tests/fixtures/readme/track5
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The fenced block after the marker line in the README.
awk '/^<!-- tests\/fixtures\/readme\/track5 -->$/ { found = 1; next }
     found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { print }' "$root/tracks/README.md" >"$work/shown"
cmp -s "$work/shown" "$fixture" || fail "tracks/README.md does not show $fixture as it is"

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

[ "$failures" = 0 ] && echo "readme track test passed"
exit $((failures > 0))
