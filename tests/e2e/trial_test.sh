#!/bin/bash
# qvrun's time trial on the bundled track, with a scratch XDG_DATA_HOME:
# the lap of lap_test as a headless trial keeps its best lap, a faster lap
# replaces it and a slower one does not, a damaged records file or one of
# another version is set aside and the run goes on, a trial killed while it
# writes leaves the old record whole, --ghost races any recording of the
# track and refuses one of other track files; then a live trial under Xvfb
# shows the clock.
# usage: trial_test.sh QVRUN LAPTEST XHELPER ROOT
set -u
here=$(dirname "$(readlink -f "$0")")
qvrun=$(readlink -f "$1") laptest=$(readlink -f "$2") xhelper=$(readlink -f "$3") root=$(readlink -f "$4")
work=$(mktemp -d)
source "$here/xvfb.sh"  # removes $work at the end
fail() { echo "FAIL: $*"; exit 1; }
export XDG_DATA_HOME=$work/data
records=$XDG_DATA_HOME/quorvex/records

# The lap of lap_test (frame 12825 crosses the line), and the same lap two
# seconds late.
(cd "$work" && "$laptest" --gtest_filter='Shipped/ShippedTrack.IsLappedOnTheRoad/eight' >/dev/null) ||
    fail "lap_test did not drive its lap"
awk '/^#/ {next} {$1 = $1 + 120; print}' "$work/lap-eight.qvs" >"$work/late.qvs"

# trial SCRIPT FRAMES [options]: a headless trial, its output in out and err.
trial() {
    local script=$1 frames=$2
    shift 2
    SDL_VIDEODRIVER=dummy "$qvrun" -q -C "$root" --trial -t 0.016666667 -s "$script" "$@" \
        "$frames" >"$work/out" 2>"$work/err"
}
# replays FILE: the recording replays headless as recorded.
replays() {
    SDL_VIDEODRIVER=dummy "$qvrun" -q -C "$root" --replay "$1" >/dev/null 2>"$work/replay.err"
}
# ended WHAT: waits for the qvrun of $qpid to end, and fails unless it ends well.
ended() {
    for _ in $(seq 200); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.05; done
    wait "$qpid" || fail "$1 ended with status $?: $(cat "$work/err")"
}
recording() { echo "$XDG_DATA_HOME/quorvex/$(sed -n 2p "$records" | cut -d' ' -f3)"; }

trial "$work/late.qvs" 13000 || fail "the late lap: $(cat "$work/err")"
grep -q $'^New best lap: 3:35.72\r$' "$work/out" || fail "the first lap set no best lap: $(cat "$work/out")"
[ "$(wc -l <"$records")" = 2 ] || fail "records: $(cat "$records")"
late=$(recording)
replays "$late" || fail "the best lap's recording does not replay: $(cat "$work/replay.err")"

# Faster: replaces the record and its recording, which replays.
trial "$work/lap-eight.qvs" 12900 -H "$work/ghost.h" || fail "the lap: $(cat "$work/err")"
grep -q $'^New best lap: 3:33.73\r$' "$work/out" || fail "the faster lap set no best lap"
[ -e "$late" ] && fail "the slower lap's recording is still there"
fast=$(recording)
replays "$fast" || fail "the new best lap's recording does not replay: $(cat "$work/replay.err")"
cp "$records" "$work/kept"

# Slower, racing the ghost: the record stays.
trial "$work/late.qvs" 13000 -H "$work/late.h" || fail "the late lap: $(cat "$work/err")"
grep -q "New best lap" "$work/out" && fail "a slower lap replaced the best"
cmp -s "$records" "$work/kept" || fail "a slower lap changed the records"
[ -s "$work/err" ] && fail "warnings: $(cat "$work/err")"

# A friend's lap: any recording of the track, its best lap raced.
cp "$fast" "$work/friend.qvr"
trial "$work/late.qvs" 13000 -H "$work/friend.h" --ghost "$work/friend.qvr" ||
    fail "--ghost: $(cat "$work/err")"
cmp -s "$work/late.h" "$work/friend.h" || fail "--ghost raced another lap than the same best lap"
SDL_VIDEODRIVER=dummy "$qvrun" -q -C "$root/tests/fixtures/tools" --record "$work/other.qvr" 5 >/dev/null
trial "$work/late.qvs" 10 --ghost "$work/other.qvr"
[ $? = 1 ] && grep -q "^qvrun: '$work/other.qvr' was recorded on other track files: " "$work/err" ||
    fail "--ghost of other track files: $(cat "$work/err")"
"$qvrun" --ghost "$work/friend.qvr" 10 2>"$work/err"
[ $? = 2 ] && [ "$(head -1 "$work/err")" = "qvrun: --ghost goes with --trial" ] ||
    fail "--ghost without --trial: $(cat "$work/err")"

# The records listed: every track's, then one track's.
[ "$("$qvrun" --records)" = "  3:33.73  $root" ] || fail "--records: $("$qvrun" --records)"
[ "$("$qvrun" --records -C "$root")" = "  3:33.73  $root" ] || fail "--records -C"
[ "$("$qvrun" --records -C "$root/tests/fixtures/tools")" = "no best lap kept of this track yet" ] ||
    fail "--records -C of a track without one"

# A damaged records file, and one of another version: set aside with one
# line, the run going on.
for bad in $'quorvex records 1\n01caeb17793717e7 zz\n' $'quorvex records 2\n'; do
    printf '%s' "$bad" >"$records"
    rm -f "$records".aside.*
    trial "$work/lap-eight.qvs" 10 || fail "a run with a bad records file: $(cat "$work/err")"
    [ "$(cat "$records.aside.1")" = "${bad%$'\n'}" ] || fail "the bad records file was not set aside"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -q "^qvrun: '$records' is .*: set aside as '$records.aside.1'$" "$work/err" ||
        fail "the warning: $(cat "$work/err")"
    grep -q '^Distance: ' "$work/out" || fail "no statistics after a bad records file"
done

# Killed in the middle of a run that would set a better lap, at any time:
# the records are the old ones, their recording whole, or the new ones.
cp "$work/kept" "$records"
for wait in 0.3 1.5 3.5; do
    rm -f "$records".aside.*
    sed -i "2s/ [0-9a-f]\{8\} / 43580000 /" "$records"  # a best lap of 216 s
    cp "$records" "$work/old"
    {
        trial "$work/lap-eight.qvs" 12900 &
        sleep "$wait"
        kill -9 $!
        wait
    } 2>/dev/null  # the shell's word of the kill
    if cmp -s "$records" "$work/old"; then
        replays "$(recording)" || fail "killed after $wait s: the old record's recording is not whole"
    else
        [ "$(sed -n 2p "$records" | cut -d' ' -f2)" = "4355b9ab" ] || fail "killed after $wait s: $(cat "$records")"
        replays "$(recording)" || fail "killed after $wait s: the new record's recording is not whole"
    fi
done

# A live trial in the window: the clock on the dashboard, white digits of
# the lap under way where the dashboard is grey before it.
startxvfb
cd "$work"
"$qvrun" --live --trial -C "$root" >"$work/out" 2>"$work/err" &
qpid=$!
waitwindow "$qpid"
xdotool keydown ctrl
sleep 1
xdotool keyup ctrl
for _ in $(seq 100); do
    xwd -root -silent >"$work/screen.xwd" || fail "xwd could not read the screen"
    dash=$("$xhelper" pixel "$work/screen.xwd" 9 197)
    digit=$("$xhelper" pixel "$work/screen.xwd" 9 199)
    [ "$digit" = "255 255 255" ] && [ "$dash" != "0 0 0" ] && [ "$dash" != "$digit" ] && break
    sleep 0.1
done
[ "$digit" = "255 255 255" ] && [ "$dash" != "$digit" ] ||
    fail "no clock: '$digit' where the first digit's top-left is, '$dash' above it"
xdotool key space
ended "the live trial"
grep -q '^Distance: ' "$work/out" || fail "the live trial printed no statistics"

# The best lap's replay in a window, on to the next lap and paused there:
# the frame that crosses the line (12825), and the one of the close request.
"$qvrun" -q -C "$root" --replay "$work/friend.qvr" --window >"$work/out" 2>"$work/err" &
qpid=$!
waitwindow "$qpid"
xdotool key n key p
# Paused once there: the picture stands still.
touch "$work/last.xwd"
for _ in $(seq 300); do
    sleep 0.2
    xwd -root -silent >"$work/now.xwd"
    cmp -s "$work/now.xwd" "$work/last.xwd" && break
    mv "$work/now.xwd" "$work/last.xwd"
done
"$xhelper" close quorvex
ended "the replay"
grep -qx "qvrun: replay stopped at frame 12826 of 12900" "$work/err" ||
    fail "on to the next lap: $(cat "$work/err")"
echo "trial test passed"
