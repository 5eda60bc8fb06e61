#!/bin/bash
# Ctrl-C (SIGINT) and SIGTERM end the long-running programs cleanly. SDL
# turns both into a quit event: qvrun and the soak read it, end after that
# frame with their statistics printed and exit with status 0, as the
# simulator does on a close request. The benchmark reads no events: it
# ends at once, by the signal.
# usage: signal_test.sh ROOT QVRUN SOAK RASTERBENCH
set -u
set -m  # background jobs keep SIGINT, as a terminal's foreground job has it
root=$(readlink -f "$1") qvrun=$2 soak=$3 rasterbench=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# caught PID SIGNUM: waits until the process handles the signal (SDL is up).
caught() {
    local bit=$((1 << ($2 - 1))) mask
    for _ in $(seq 400); do
        mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
        [ -n "$mask" ] && (((16#$mask & bit) != 0)) && return 0
        sleep 0.025
    done
    return 1
}

# ends PID: waits up to 20 s for the process to end; its exit status in $status.
ends() {
    for _ in $(seq 400); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$1" 2>/dev/null; then
        kill -9 "$1"
        wait "$1"
        return 1
    fi
    wait "$1"
    status=$?
}

signals="TERM"
# A signal ignored when this shell started stays ignored in every child.
sigign=$(awk '/^SigIgn:/ { print $2 }' /proc/$$/status)
if (((16#$sigign & 2) == 0)); then signals="INT TERM"; else echo "SIGINT is ignored here: not tried"; fi

# stopsclean SIG NAME PATTERN COMMAND...: COMMAND, once SDL handles SIG,
# ends on it with status 0 and a line matching PATTERN in its output.
stopsclean() {
    local sig=$1 name=$2 pattern=$3
    shift 3
    "$@" >"$work/out" 2>&1 &
    pid=$!
    caught "$pid" "$(kill -l "$sig")" || fail "$name: no handler of SIG$sig"
    kill -"$sig" "$pid"
    if ! ends "$pid"; then
        fail "SIG$sig did not end $name"
    else
        [ "$status" = 0 ] || fail "$name after SIG$sig: status $status: $(cat "$work/out")"
        grep -q "$pattern" "$work/out" || fail "$name after SIG$sig: no statistics"
    fi
}

for sig in $signals; do
    # Runs far longer than the test.
    stopsclean "$sig" qvrun '^Average framerate: ' \
        "$qvrun" -q -C "$root/tests/fixtures/tools" 1000000000
    stopsclean "$sig" "the soak" '^heap growth: ' "$soak" "$root/tests/fixtures/e2e" 1000000000

    "$rasterbench" --ours --frames 1000000000 >"$work/out" 2>&1 &
    pid=$!
    sleep 0.5
    kill -"$sig" "$pid"
    if ! ends "$pid"; then
        fail "SIG$sig did not end the benchmark"
    else
        [ "$status" = $((128 + $(kill -l "$sig"))) ] || fail "the benchmark after SIG$sig: status $status"
    fi
done

[ "$failures" = 0 ] && echo "signal test passed"
exit $((failures > 0))
