#!/bin/bash
# Builds the track reader fuzz target with clang (build-fuzz/) and runs it
# for SECONDS (default 120) on JOBS processes (default 1; libFuzzer's fork
# mode above 1). New inputs go to build-fuzz/corpus, faults to
# build-fuzz/artifacts; tools/fuzz/corpus (seeds and regression cases) is
# only read. Further arguments go to libFuzzer as they are. Exits non-zero
# when the fuzzer found a fault.
# usage: tools/fuzz/run.sh [SECONDS] [JOBS] [LIBFUZZER OPTIONS...]
set -euo pipefail
seconds=${1:-120} jobs=${2:-1}
shift $(($# < 2 ? $# : 2))
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-fuzz
sh "$root/tools/install-deps.sh" fuzz
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target trackfuzz -j 8
mkdir -p "$build/corpus" "$build/artifacts"
# Every input is written out as files: in memory when the machine allows,
# which runs the target several times faster than on disk. The directories
# of the fuzzing processes live in one of this run's own, removed at the end
# (a process that the fuzzer ends early leaves its own behind).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/trackfuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# A hang is an input that runs for 10 s; 2 GB is far beyond what any track
# of at most 8 KB needs.
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
    -dict="$root/tools/fuzz/track.dict" -artifact_prefix="$build/artifacts/"
    -print_final_stats=1)
[ "$jobs" -gt 1 ] && options+=(-fork="$jobs")
options+=("$@")
# No input of the fuzzer's may read the terminal: a scene can name any file.
"$build/tools/fuzz/trackfuzz" "${options[@]}" "$build/corpus" "$root/tools/fuzz/corpus" </dev/null
