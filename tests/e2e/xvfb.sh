# The real window of the end-to-end tests, sourced by them once `work` (a
# scratch directory) is set: at the test's end, the X server is stopped and
# `work` removed. A failure here ends the test.
#   startxvfb         starts Xvfb at 320x240, 16 bits, on a display of its
#                     own and points DISPLAY at it; its process in xpid, for
#                     the test to end. SDL's own driver choice, and the leak
#                     check told of what Xlib keeps for good.
#   waitwindow PID    waits for the window titled quorvex of process PID; its
#                     id in wid.

xpid=
xcleanup() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap xcleanup EXIT

xfail() {
    echo "FAIL: $*"
    exit 1
}

startxvfb() {
    Xvfb -displayfd 3 -screen 0 320x240x16 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xpid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || xfail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(cat "$work/display")
    unset SDL_VIDEODRIVER
    export LSAN_OPTIONS=suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp
}

waitwindow() {
    wid=
    for _ in $(seq 200); do
        wid=$(xdotool search --name '^quorvex$' 2>/dev/null | head -1)
        [ -n "$wid" ] && return 0
        kill -0 "$1" 2>/dev/null || xfail "the program ended before its window showed"
        sleep 0.05
    done
    xfail "no window titled quorvex"
}
