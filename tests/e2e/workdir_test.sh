#!/bin/bash
# The tools where the file system fails them: a working directory that is
# gone (deleted while they start in it), a -C they cannot enter (its name
# holding a control byte, which the message writes as \xNN) and a name too
# long for the system. Each ends with one line on standard error naming
# what failed and exit status 1, never with an exception.
# usage: workdir_test.sh TRACKDIR QVRUN QVCHECK QVMAP QVPLOT TRACKGEN
set -u
trackdir=$(readlink -f "$1") qvrun=$(readlink -f "$2") qvcheck=$(readlink -f "$3")
qvmap=$(readlink -f "$4") qvplot=$(readlink -f "$5") trackgen=$(readlink -f "$6")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy
failures=0
printf 'straight 3\nright 90\nstraight 3\nright 90\nstraight 3\nright 90\nstraight 3\nright 90\n' \
    >"$work/square.layout"
long=$work/$(printf 'x%.0s' $(seq 5000))
# Under a regular file, so that trackgen cannot make it either.
esc=$work/square.layout/a$'\x1b'[2J

# expect WHAT MESSAGE WHERE COMMAND...: COMMAND, started in WHERE ("gone":
# a directory deleted after entering it), says MESSAGE on standard error
# and ends with status 1.
expect() {
    local what=$1 want=$2 where=$3 err status
    shift 3
    if [ "$where" = gone ]; then
        mkdir -p "$work/gone"
        err=$(cd "$work/gone" && rmdir "$work/gone" && "$@" 2>&1 >/dev/null)
    else
        err=$(cd "$where" && "$@" 2>&1 >/dev/null)
    fi
    status=$?
    if [ "$status" != 1 ] || [ "$err" != "$want" ]; then
        echo "FAIL: $what: exit status $status, standard error:"
        printf '%s\n' "$err" | head -c 600 | cat -A
        failures=$((failures + 1))
    fi
}

gone='from the working directory: No such file or directory'
expect "qvrun -T, the working directory gone" "qvrun: cannot find 'out.csv' $gone" \
    gone "$qvrun" -q -C "$trackdir" -T out.csv 5
expect "qvrun --record, the working directory gone" "qvrun: cannot find 'run.qvr' $gone" \
    gone "$qvrun" -q -C "$trackdir" --record run.qvr 5
expect "qvmap -o, the working directory gone" "qvmap: cannot find 'map.svg' $gone" \
    gone "$qvmap" -C "$trackdir" -o map.svg
expect "trackgen, the working directory gone" "trackgen: cannot write tracks/wheel.f" \
    gone "$trackgen" "$work/square.layout"
expect "qvplot, the working directory gone" "qvplot: cannot read 'run.csv': No such file or directory" \
    gone "$qvplot" run.csv

for tool in qvrun qvcheck qvmap trackgen; do
    case $tool in
    qvrun) command=("$qvrun" -q 5 -C) ;;
    qvcheck) command=("$qvcheck" -C) ;;
    qvmap) command=("$qvmap" -C) ;;
    trackgen) command=("$trackgen" "$work/square.layout" -C) ;;
    esac
    expect "$tool -C with a control byte" \
        "$tool: cannot enter '$work/square.layout/a\\x1b[2J': Not a directory" "$work" "${command[@]}" "$esc"
    expect "$tool -C too long" "$tool: cannot enter '$long': File name too long" \
        "$work" "${command[@]}" "$long"
done
expect "qvrun -T too long" "qvrun: cannot write '$long': File name too long" \
    "$work" "$qvrun" -q -C "$trackdir" -T "$long" 5

[ "$failures" = 0 ] && echo "working directory test passed"
exit $((failures > 0))
