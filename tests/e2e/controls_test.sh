#!/bin/bash
# The keys of a replay in a window, under Xvfb, on a headless run of the
# tools' test track (500 frames of 0.02 s): eight times the pace ends the
# replay sooner, a quarter of it gets fewer frames through, and paused,
# back at the start, ten single steps run frames 1 to 10 again. Every frame
# drawn is the one recorded (the replay checks each hash recorded; the
# frames' hashes are those of the headless replay).
# usage: controls_test.sh QVRUN XHELPER FIXTURES
set -u
here=$(dirname "$(readlink -f "$0")")
qvrun=$(readlink -f "$1") xhelper=$(readlink -f "$2") fixtures=$(readlink -f "$3")
work=$(mktemp -d)
source "$here/xvfb.sh"  # removes $work at the end
fail() { echo "FAIL: $*"; exit 1; }

cp -r "$fixtures/tracks" "$work/"
cd "$work"
SDL_VIDEODRIVER=dummy "$qvrun" -q -t 0.02 -s "$fixtures/run.script" --record run.qvr 500 >/dev/null
SDL_VIDEODRIVER=dummy "$qvrun" -q --replay run.qvr -H headless.txt >/dev/null || fail "no replay"

startxvfb

# replay KEYS...: the replay in a window, the keys given to xdotool (a
# number is a pause in seconds) once its window shows, then its close.
replay() {
    "$qvrun" -q --replay run.qvr --window -H window.txt >out 2>err &
    qpid=$!
    waitwindow "$qpid"
    for k in "$@"; do
        case $k in
        [0-9]*) sleep "$k" ;;
        close) "$xhelper" close quorvex ;;
        *) xdotool key "$k" ;;
        esac
    done
    for _ in $(seq 400); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$qpid" 2>/dev/null && { kill -9 "$qpid"; fail "the replay did not end: $*"; }
    wait "$qpid" || fail "the replay ended with status $?: $(cat err)"
}
# The frame the replay was stopped at, from its message.
stoppedat() { sed -n 's/^qvrun: replay stopped at frame \([0-9]*\) of 500$/\1/p' err; }

start=$(date +%s%N)
replay equal equal equal
took=$((($(date +%s%N) - start) / 1000000))
[ "$took" -lt 6000 ] || fail "at eight times the pace the 10 s replay took $took ms"
cmp -s headless.txt window.txt || fail "the faster replay drew other frames"

replay minus minus 2 close
frames=$(stoppedat)
[ -n "$frames" ] && [ "$frames" -lt 60 ] || fail "at a quarter of the pace 2 s went to frame '$frames'"

replay p 0.3 Home 0.3 period period period period period period period period period period 0.5 close
[ "$(stoppedat)" = 11 ] || fail "ten steps after the start stopped at frame '$(stoppedat)', not 11"
cmp -s <(tail -11 window.txt) <(head -11 headless.txt) || fail "the steps drew other frames"

echo "controls test passed"
