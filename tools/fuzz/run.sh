#!/bin/bash
# Builds a fuzz target with clang (build-fuzz/) and runs it for SECONDS
# (default 120) on JOBS processes (default 1; libFuzzer's fork mode above
# 1). TARGET is track (the default: the track readers), layout (trackgen's
# layout reader) or record (qvrun's recording reader). New inputs go to
# build-fuzz/corpus/TARGET, faults to build-fuzz/artifacts/TARGET;
# tools/fuzz/corpus/TARGET (seeds and regression cases) is only read, and
# so are the shipped layouts for the layout target. Further arguments go to
# libFuzzer as they are. Exits non-zero when the fuzzer found a fault.
# usage: tools/fuzz/run.sh [TARGET] [SECONDS] [JOBS] [LIBFUZZER OPTIONS...]
set -euo pipefail
target=track
case "${1:-}" in track | layout | record) target=$1 && shift ;; esac
seconds=${1:-120} jobs=${2:-1}
shift $(($# < 2 ? $# : 2))
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-fuzz
sh "$root/tools/install-deps.sh" fuzz
# The renderer, which the recording target's replay draws with, as g++
# builds it (its vector code is g++'s); the rest with clang.
cmake -S "$root" -B "$build/render-gcc" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build/render-gcc" --target render -j 6
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_FUZZ=ON -DBUILD_TESTING=OFF \
    -DQUORVEX_FUZZ_RENDER="$build/render-gcc/render/librender.a" >/dev/null
cmake --build "$build" --target "${target}fuzz" -j 6
corpus=$build/corpus/$target artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
seeds=("$root/tools/fuzz/corpus/$target")
# A hang is an input that runs for 10 s; 2 GB is far beyond what any input
# of at most 8 KB needs.
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
    -dict="$root/tools/fuzz/$target.dict" -artifact_prefix="$artifacts/"
    -print_final_stats=1)
if [ "$target" = layout ]; then
    # The shipped layouts and the small one of tracks/README.md as seeds,
    # without the track files beside them.
    rm -rf "$build/seeds/layout" && mkdir -p "$build/seeds/layout"
    cp "$root"/tracks/eight.layout "$root"/tracks/more/*/*.layout \
        "$root"/tests/fixtures/readme/mine.layout "$build/seeds/layout/"
    seeds+=("$build/seeds/layout")
    # A refused layout's faults go to standard error, many lines an input,
    # and an accepted one's summary to standard output: both closed, so
    # that the fuzzer's own lines show.
    options+=(-close_fd_mask=3)
fi
[ "$jobs" -gt 1 ] && options+=(-fork="$jobs")
options+=("$@")
# Every input is written out as files: in memory when the machine allows,
# which runs the target several times faster than on disk. The directories
# of the fuzzing processes live in one of this run's own, removed at the end
# (a process that the fuzzer ends early leaves its own behind).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/${target}fuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# No input of the fuzzer's may read the terminal: a scene can name any file.
"$build/tools/fuzz/${target}fuzz" "${options[@]}" "$corpus" "${seeds[@]}" </dev/null
