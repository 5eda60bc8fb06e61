#!/bin/bash
# A live run recorded and replayed. Under Xvfb (320x240, 16 bits), qvrun
# --live drives the tools' test track in the simulator's window with keys
# from xdotool and the frame times of SDL's clock, recording the run. Its
# replay, headless and in a window, draws every frame and ends with the
# statistics of the live run; its video export holds at each instant the
# frame on screen then, pixel for pixel. A recording of other track files,
# a cut one and one of a future format version are refused.
# usage: replay_test.sh QVRUN PNGHASH FIXTURES
set -u
here=$(dirname "$(readlink -f "$0")")
qvrun=$(readlink -f "$1") pnghash=$(readlink -f "$2") fixtures=$(readlink -f "$3")
work=$(mktemp -d)
source "$here/xvfb.sh"  # removes $work at the end
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp -r "$fixtures/tracks" "$work/"
cd "$work"

startxvfb

# The live run: throttle, a little steering both ways, then the space bar.
"$qvrun" --live --record live.qvr -H live.txt -T live.csv >live.out 2>live.err &
qpid=$!
waitwindow "$qpid"
xdotool keydown ctrl
sleep 0.8
xdotool keydown Right
sleep 0.3
xdotool keyup Right keydown Left
sleep 0.3
xdotool keyup Left
sleep 0.3
xdotool keyup ctrl
xdotool key space
for _ in $(seq 200); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$qpid" 2>/dev/null && { kill -9 "$qpid"; xfail "the space bar did not end the live run"; }
wait "$qpid"
status=$?
[ "$status" = 0 ] || xfail "the live run ended with status $status: $(cat live.err)"
[ -f live.qvr ] || xfail "no recording"
ls live.qvr.* >/dev/null 2>&1 && fail "a temporary file is left beside the recording"
grep -q $'^Set 320x240x16$' live.out || fail "the live run reports no 'Set 320x240x16'"
tail -n +3 live.out >livestats.txt
grep -q '^Distance: ' livestats.txt || fail "the live run printed no statistics"
# Frame times as SDL's clock gave them: more than one of them, the car moved.
times=$(awk -F, 'NR > 1 { printf "%.4f\n", $2 - last; last = $2 }' live.csv | sort -u | wc -l)
[ "$times" -ge 2 ] || fail "the live run's frames all took the same time"
awk -F, 'NR > 1 && $3 > 0 { moved = 1 } END { exit !moved }' live.csv || fail "the car never moved"

# The headless replay: the frames, the telemetry and the statistics of the live run.
"$qvrun" -q --replay live.qvr -H replay.txt -T replay.csv >replay.out 2>replay.err
status=$?
[ "$status" = 0 ] || fail "the replay ended with status $status: $(cat replay.err)"
cmp -s live.txt replay.txt || fail "the replay's frame hashes are not the live run's"
cmp -s live.csv replay.csv || fail "the replay's telemetry is not the live run's"
cmp -s livestats.txt replay.out || fail "the replay's statistics are not the live run's"

# In a window, at the recorded pace: the same frames.
start=$(date +%s%N)
"$qvrun" -q --replay live.qvr --window -H window.txt >window.out 2>window.err
status=$?
took=$((($(date +%s%N) - start) / 1000000))
[ "$status" = 0 ] || fail "the replay in a window ended with status $status: $(cat window.err)"
cmp -s live.txt window.txt || fail "the replay in a window drew other frames"
recorded=$(awk -F, 'END { printf "%d", $2 * 1000 }' live.csv)
[ "$took" -ge "$recorded" ] || fail "the replay in a window took $took ms for $recorded ms recorded"

# The video: at each instant k / 30 s the frame on screen then, the last
# frame that started at or before it.
"$qvrun" -q --replay live.qvr --video video >/dev/null 2>video.err || fail "the export failed: $(cat video.err)"
awk -F, 'NR > 1 { end[NR - 1] = $2; n = NR - 1 }
    END { k = 1; for (v = 0; v == 0 || v / 30 < end[n]; v++) {
              while (end[k] <= v / 30) k++
              print k } }' live.csv >shown.txt
images=$(ls video | wc -l)
[ "$images" = "$(wc -l <shown.txt)" ] || fail "$images images for $(wc -l <shown.txt) instants"
"$pnghash" video/*.png >video.txt || fail "an image did not decode"
awk 'NR == FNR { hash[$1] = $2; next } { print hash[$1] }' live.txt shown.txt >expected.txt
cmp -s expected.txt video.txt || fail "the images are not the frames on screen at their instants"

# Refusals, each one line and status 1.
# expectrefusal WHY ARGS...
expectrefusal() {
    local why=$1 err status
    shift
    err=$("$qvrun" -q "$@" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 1 ] && [ "$err" = "$why" ] || fail "'$*': status $status, stderr '$err'"
}
mkdir elsewhere && cp -r tracks elsewhere/ && echo >>elsewhere/tracks/road.c
expectrefusal "qvrun: '$work/live.qvr' was recorded on other track files: 'tracks/road.c' is not the file recorded" \
    -C elsewhere --replay live.qvr
size=$(stat -c %s live.qvr)
head -c $((size / 2)) live.qvr >cut.qvr
err=$("$qvrun" -q --replay cut.qvr 2>&1 >/dev/null)
status=$?
[ "$status" = 1 ] && [[ "$err" =~ ^"qvrun: '$work/cut.qvr' is cut short: it ends in frame "[0-9]+" of "[0-9]+$ ]] ||
    fail "a cut recording: status $status, stderr '$err'"
cp live.qvr future.qvr
printf '\x02' | dd of=future.qvr bs=1 seek=8 conv=notrunc 2>/dev/null
expectrefusal "qvrun: '$work/future.qvr' is a recording of format version 2; this qvrun reads version 1" \
    --replay future.qvr
expectrefusal "qvrun: '$work/live.csv' is not a recording" --replay live.csv

[ "$failures" = 0 ] && echo "replay test passed"
exit $((failures > 0))
