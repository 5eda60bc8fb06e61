#!/bin/bash
# A scripted headless run of the tools' test circuit, compared as text with
# the stored closing statistics, per-frame telemetry and frame hashes; then
# the images, the refusals and the command line errors.
# usage: qvrun_test.sh QVRUN FIXTURES GOLDEN [--update]
# After a deliberate change of behaviour, regenerate the stored files with
#   bash tests/tools/qvrun_test.sh build/tools/qvrun/qvrun tests/fixtures/tools tests/golden/qvrun --update
# and read their diff before committing them.
set -u
qvrun=$(readlink -f "$1") fixtures=$(readlink -f "$2") golden=$3 update=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$qvrun" -q -C "$fixtures" -t 0.1 -s "$fixtures/run.script" -T "$work/telemetry.csv" \
    -H "$work/hashes.txt" 500 >"$work/stats.txt"
status=$?
[ "$status" = 0 ] || fail "the run ended with status $status"
for f in stats.txt telemetry.csv hashes.txt; do
    if [ "$update" = --update ]; then
        cp "$work/$f" "$golden/$f"
    elif ! diff -u "$golden/$f" "$work/$f" >"$work/diff"; then
        fail "$f differs from the stored one:"
        head -40 "$work/diff"
    fi
done

# The lap times follow the statistics, which stay as they are.
"$qvrun" -q -C "$fixtures" -t 0.1 -s "$fixtures/run.script" --laps 500 >"$work/laps.txt"
[ "$(head -c "$(stat -c %s "$golden/stats.txt")" "$work/laps.txt")" = "$(cat "$golden/stats.txt")" ] &&
    [ "$(tail -n +7 "$work/laps.txt")" = $'Laps: none completed\r' ] ||
    fail "--laps: $(cat -A "$work/laps.txt")"

# Every code path the processor has draws the same frames; one it has
# not is a bad command line (status 2).
for path in baseline avx2 avx512 sse9; do
    "$qvrun" -q -C "$fixtures" -t 0.1 -s "$fixtures/run.script" -H "$work/path.txt" --path "$path" \
        500 >/dev/null 2>"$work/err"
    status=$?
    if [ "$status" = 2 ]; then
        [ "$path" != baseline ] &&
            [ "$(head -1 "$work/err")" = "qvrun: this processor has no code path '$path'" ] ||
            fail "--path $path: $(cat "$work/err")"
    elif [ "$status" != 0 ] || ! cmp -s "$golden/hashes.txt" "$work/path.txt"; then
        fail "--path $path: status $status or other frames"
    fi
done

# The same run recorded, then replayed: the same statistics, telemetry and
# frame hashes, byte for byte.
"$qvrun" -q -C "$fixtures" -t 0.1 -s "$fixtures/run.script" --record "$work/run.qvr" 500 >/dev/null ||
    fail "the run could not be recorded"
"$qvrun" -q -C "$fixtures" --replay "$work/run.qvr" -T "$work/telemetry.csv" -H "$work/hashes.txt" \
    >"$work/stats.txt" || fail "the replay failed"
for f in stats.txt telemetry.csv hashes.txt; do
    cmp -s "$golden/$f" "$work/$f" || fail "the replay's $f differs from the stored one"
done

# Sparse files of 6 GB, neither read whole nor held: a recording far longer
# than its frames can fill, and the magic followed by zeros. Each is
# refused at once, within 100 MB of address space (not under
# AddressSanitizer, whose shadow memory alone takes more).
cp "$work/run.qvr" "$work/huge.qvr" && truncate -s 6G "$work/huge.qvr"
printf QVRECORD >"$work/zeros.qvr" && truncate -s 6G "$work/zeros.qvr"
memory=unlimited
ldd "$qvrun" | grep -q libasan || memory=102400
# refusedfast FILE PATTERN: the replay of FILE ends in 5 s with status 1 and
# a message that PATTERN matches whole.
refusedfast() {
    local err status
    err=$(ulimit -v "$memory" && timeout 5 "$qvrun" -q -C "$fixtures" --replay "$1" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 1 ] && [[ "$err" =~ ^$2$ ]] || fail "the replay of $1: status $status, stderr '$err'"
}
refusedfast "$work/huge.qvr" "qvrun: '$work/huge.qvr' is damaged: it is 6442450944 bytes long, more than [0-9]+ frames can fill \\([0-9]+ bytes at most\\)"
refusedfast "$work/zeros.qvr" "qvrun: '$work/zeros.qvr' is a recording of format version 0; this qvrun reads version 1"

# Images of chosen frames, paths taken from where qvrun starts.
(cd "$work" && "$qvrun" -q -C "$fixtures" -b 1,3 -o shot 3 >/dev/null)
for f in shot000001.bmp shot000003.bmp; do
    [ "$(head -c 2 "$work/$f" 2>/dev/null)" = BM ] || fail "no BMP image $f"
done
[ -e "$work/shot000002.bmp" ] && fail "an image of a frame not asked for"

# The simulator's own refusal of a missing track, on standard output.
out=$(cd "$work" && "$qvrun" -q 1)
status=$?
[ "$status" = 1 ] && [ "$out" = $'Error: File tracks/track5 could not be open\r' ] ||
    fail "missing track: status $status, output '$out'"

# expectusage WHY ARGS...: a bad command line, status 2, message first on stderr.
expectusage() {
    local why=$1 err status
    shift
    err=$("$qvrun" "$@" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 2 ] && [ "$(head -1 <<<"$err")" = "$why" ] ||
        fail "'$*': status $status, stderr '$(head -1 <<<"$err")'"
}
printf '1 down lctrl\n# fine\n  5   sideways lctrl\n' >"$work/bad.script"
expectusage "qvrun: $work/bad.script line 3: 'sideways' is neither down, up nor quit" \
    -C "$fixtures" -s "$work/bad.script" 10
printf '@-1 down lctrl\n' >"$work/bad.script"
expectusage "qvrun: $work/bad.script line 1: '@-1' is not a time in seconds" \
    -C "$fixtures" -s "$work/bad.script" 10
printf '2 down rshift\n' >"$work/bad.script"
expectusage "qvrun: $work/bad.script line 1: 'rshift' is not a key (space, right, left, lshift, lctrl, lalt)" \
    -C "$fixtures" -s "$work/bad.script" 10
# Lines go forward in time; a time in seconds counts by its frame.
printf '10 down lctrl\n10 up lctrl\n5 down right\n' >"$work/bad.script"
expectusage "qvrun: $work/bad.script line 3: '5' is frame 5, before frame 10 of line 2: lines go forward in time" \
    -C "$fixtures" -s "$work/bad.script" 10
printf '@1 down lctrl\n\n40 up lctrl\n' >"$work/bad.script"
expectusage "qvrun: $work/bad.script line 3: '40' is frame 40, before frame 52 of line 1: lines go forward in time" \
    -C "$fixtures" -s "$work/bad.script" 10
expectusage "qvrun: cannot read script '$work': Is a directory" -C "$fixtures" -s "$work" 10
# A quoted token: its control bytes escaped, and 40 bytes of a long one.
printf '2 down \033[2J\n' >"$work/bad.script"
expectusage "qvrun: $work/bad.script line 1: '\\x1b[2J' is not a key (space, right, left, lshift, lctrl, lalt)" \
    -C "$fixtures" -s "$work/bad.script" 10
{ head -c 10485760 /dev/zero | tr '\0' 7; echo ' down lctrl'; } >"$work/bad.script"
expectusage "qvrun: $work/bad.script line 1: '7777777777777777777777777777777777777777'... (10485760 bytes) is not a frame number (frames count from 1)" \
    -C "$fixtures" -s "$work/bad.script" 10
expectusage "qvrun: give the number of frames" -C "$fixtures"
expectusage "qvrun: '0' is not a number of frames" 0
expectusage "qvrun: '-0.1' is not a frame time in seconds" -t -0.1 10
# Positive as a double, 0 as the loop's float.
expectusage "qvrun: '1e-300' is not a frame time in seconds" -t 1e-300 10
expectusage "qvrun: -t and -s are for headless runs" --replay "$work/run.qvr" -t 0.1
# An empty name, which would leave its option unused.
for opt in -C -s -T -H --record; do
    expectusage "qvrun: an empty name for $opt" "$opt" "" 10
done
expectusage "qvrun: an empty name for --video" --replay "$work/run.qvr" --video ""

# A full disk: one line, status 1, for each output.
# expectfull WHY ARGS...: standard output goes to /dev/full too.
expectfull() {
    local why=$1 err status
    shift
    err=$("$qvrun" -q -C "$fixtures" "$@" 2>&1 >/dev/full)
    status=$?
    [ "$status" = 1 ] && [ "$err" = "$why" ] || fail "'$*' on a full disk: status $status, stderr '$err'"
}
expectfull "qvrun: cannot write '/dev/full': No space left on device" -T /dev/full 300
expectfull "qvrun: cannot write '/dev/full': No space left on device" -H /dev/full 300
expectfull "qvrun: cannot write standard output: No space left on device" 3
expectfull "qvrun: cannot write standard output: No space left on device" -H - 300
expectfull "qvrun: '/dev/full' exists and is not a regular file" --record /dev/full 3

[ "$failures" = 0 ] && echo "qvrun test passed"
exit $((failures > 0))
