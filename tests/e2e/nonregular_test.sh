#!/bin/bash
# Every program that reads a track refuses a scene command file or a type
# file that is not a regular file at once, with the message of a file that
# cannot be opened and exit status 1: a FIFO without a writer and one with
# a writer and text waiting in it, a directory, /dev/stdin on a pipe, and
# character devices (one that never ends). Such files cannot be fuzzed, so
# each is tried here, in the simulator, qvrun, qvcheck, qvmap and trackgen's
# read-back. A run that takes longer than $limit seconds hangs.
# usage: nonregular_test.sh TRACKDIR QUORVEX QVRUN QVCHECK QVMAP TRACKGEN
set -u
trackdir=$(readlink -f "$1") quorvex=$(readlink -f "$2") qvrun=$(readlink -f "$3")
qvcheck=$(readlink -f "$4") qvmap=$(readlink -f "$5") trackgen=$(readlink -f "$6")
limit=20
work=$(mktemp -d)
reader=  # a reader of trackgen's FIFO, started below
trap '[ -n "$reader" ] && kill "$reader" 2>/dev/null; rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy
failures=0
track=$work/track
scene=tracks/track5
typefile=tracks/none.o  # a type file of every type of the track
text='objtypes 0 objects 0'

# run PROGRAM: the program on the track in $track (trackgen: writing the
# layout $work/square.layout into $gen), the output that carries its
# messages only (qvmap's standard error, the others' standard output).
run() {
    case $1 in
    quorvex) (cd "$track" && timeout "$limit" "$quorvex") ;;
    qvrun) timeout "$limit" "$qvrun" -q -C "$track" 10 ;;
    qvcheck) timeout "$limit" "$qvcheck" -C "$track" "$scene" ;;
    qvmap) timeout "$limit" "$qvmap" -C "$track" -o "$work/map.svg" 2>&1 >/dev/null ;;
    trackgen) timeout "$limit" "$trackgen" "$work/square.layout" -C "$gen" ;;
    esac
}

# expect WHAT MESSAGE PROGRAM...: each program says MESSAGE (a line of its
# output, ended by a carriage return) and ends with status 1.
expect() {
    local what=$1 want=$2 program out status
    shift 2
    for program; do
        out=$(run "$program" 2>/dev/null)
        status=$?
        if [ "$status" != 1 ] || ! grep -qxF "$want"$'\r' <<<"$out"; then
            echo "FAIL: $program, $what: exit status $status (124 is a hang), output:"
            printf '%s\n' "$out" | cat -A | head -5
            failures=$((failures + 1))
        fi
    done
}

# make NAME KIND: puts a file of that kind at $track/NAME.
make() {
    rm -rf "${track:?}/$1"
    case $2 in
    fifo) mkfifo "$track/$1" ;;
    directory) mkdir "$track/$1" ;;
    *) ln -s "$2" "$track/$1" ;;
    esac
}

programs="quorvex qvrun qvcheck qvmap"
for name in "$scene" "$typefile"; do
    if [ "$name" = "$scene" ]; then
        want="Error: File $scene could not be open"
    else
        want="File '$typefile' could not be open"
    fi
    for kind in fifo directory /dev/zero /dev/ptmx; do
        rm -rf "$track" && cp -r "$trackdir" "$track"
        make "$name" "$kind"
        expect "$name a $kind" "$want" $programs </dev/null
    done

    # A FIFO with a writer and text waiting: held open here for reading and
    # writing, so that the text stays in it whatever the programs do.
    rm -rf "$track" && cp -r "$trackdir" "$track"
    make "$name" fifo
    exec 3<>"$track/$name"
    printf '%s\n' "$text" >&3
    expect "$name a fifo with a writer" "$want" $programs </dev/null
    exec 3>&-

    make "$name" /dev/stdin
    expect "$name /dev/stdin on a pipe" "$want" $programs < <(printf '%s\n' "$text")
done

# trackgen reads back what it wrote. A FIFO with a reader, /dev/stdin on a
# pipe (which trackgen's own write fills) and a character device take its
# writes; its read-back refuses them. (It cannot write into a directory.)
gen=$work/gen
printf 'straight 3\nright 90\nstraight 3\nright 90\nstraight 3\nright 90\nstraight 3\nright 90\n' \
    >"$work/square.layout"
mkdir -p "$gen/tracks"
ln -s /dev/null "$gen/$scene"
expect "$scene /dev/null" "Error: File $scene could not be open" trackgen
rm -rf "$gen/tracks" && mkdir "$gen/tracks"
mkfifo "$gen/$typefile"
cat "$gen/$typefile" >/dev/null &
reader=$!
expect "$typefile a fifo" "File '$typefile' could not be open" trackgen
kill "$reader" 2>/dev/null
wait "$reader" 2>/dev/null
reader=
rm -rf "$gen/tracks" && mkdir "$gen/tracks"
ln -s /dev/stdin "$gen/$typefile"
expect "$typefile /dev/stdin on a pipe" "File '$typefile' could not be open" trackgen < <(true)

[ "$failures" = 0 ] && echo "non-regular file test passed"
exit $((failures > 0))
