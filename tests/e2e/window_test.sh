#!/bin/bash
# The simulator in a real window: under Xvfb (320x240, 16 bits) with a small
# track of its own, it reports the video mode, titles its window, ends on the
# space bar and on a close request with the closing statistics, paints the
# frame, and reports an SDL start-up failure.
# usage: window_test.sh QUORVEX XHELPER TRACKDIR
set -u
quorvex=$1 xhelper=$2 trackdir=$3
work=$(mktemp -d)
xpid=
cleanup() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && { echo "--- output:"; cat -A "$work/out"; }; exit 1; }

cp -r "$trackdir/tracks" "$work/"
cd "$work"

Xvfb -displayfd 3 -screen 0 320x240x16 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
unset SDL_VIDEODRIVER
export LSAN_OPTIONS=suppressions=$(dirname "$(readlink -f "$0")")/lsan.supp

# Starts the simulator, waits for its window and prints its window id.
start() {
    "$quorvex" >"$work/out" 2>"$work/err" &
    qpid=$!
    for _ in $(seq 200); do
        wid=$(xdotool search --name '^quorvex$' 2>/dev/null | head -1)
        [ -n "$wid" ] && return 0
        kill -0 "$qpid" 2>/dev/null || fail "the simulator ended before its window showed"
        sleep 0.05
    done
    fail "no window titled quorvex"
}

# Waits for the simulator to end and checks its exit status and statistics.
finish() {
    for _ in $(seq 200); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$qpid" 2>/dev/null; then kill -9 "$qpid"; fail "$1 did not end the simulator"; fi
    wait "$qpid"
    status=$?
    [ "$status" = 0 ] || fail "$1: exit status $status, stderr: $(cat "$work/err")"
    grep -q $'^Set 320x240x16$' "$work/out" || fail "$1: no 'Set 320x240x16' line"
    tail -c 200 "$work/out" | tr -d '\n' | grep -Eq $'Distance: [0-9]+\\.[0-9]{2} km\rTime: [0-9]+\\.[0-9]{2} seconds\rAverage speed: [-0-9.a-z]+ km/h\rAverage framerate: [-0-9.a-z]+ f/s\r\r$' \
        || fail "$1: the closing statistics are not the last lines"
}

start
sleep 0.5
xwd -root -silent >"$work/screen.xwd" || fail "xwd could not read the screen"
sky=$("$xhelper" pixel "$work/screen.xwd" 5 5) || fail "xhelper could not read a pixel"
[ "$sky" = "131 161 205" ] || fail "top-left pixel is '$sky', not the background colour"
road=$("$xhelper" pixel "$work/screen.xwd" 40 220) || fail "xhelper could not read a pixel"
[ -n "$road" ] && [ "$road" != "$sky" ] || fail "the road is not drawn"
xdotool key space
finish "the space bar"

start
sleep 0.3
"$xhelper" close quorvex || fail "could not send the close request"
finish "the close request"

SDL_VIDEODRIVER=nosuchdriver "$quorvex" >"$work/out" 2>&1
status=$?
[ "$status" = 0 ] || fail "an SDL start-up failure gave exit status $status"
grep -q "^Couldn't initialize SDL: " "$work/out" || fail "no SDL start-up message"

echo "window test passed"
