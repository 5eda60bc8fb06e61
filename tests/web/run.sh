#!/bin/sh
# make web-test: the browser's build against the desktop's. node's qvrun
# (WEBBUILD/qvrun.js) must print the desktop qvrun's frame hashes,
# telemetry, statistics and lap times over the lap script of every shipped
# track (lap_test writes them) and replay a desktop recording; then the
# page in headless Chromium (page_test.mjs, with puppeteer-core from npm,
# installed here from package-lock.json). Prints the time of node's lap of
# the bundled track against the desktop's baseline path, the page's frames
# per second and the bytes the page loads.
# usage: run.sh BUILD WEBBUILD [SCREENSHOT.png]
set -eu
desk=$(realpath "$1")
web=$(realpath "$2")
shot=${3:+$(realpath "$3")}
top=$(realpath "$(dirname "$0")/../..")
qvrun=$desk/tools/qvrun/qvrun
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0
result() { # what, ok
    if [ "$2" = 0 ]; then echo "PASS: $1"; passed=$((passed + 1)); else echo "FAIL: $1"; failed=$((failed + 1)); fi
}
# The frames of a lap script: its last event's frame and 120 after it.
lapframes() { # script
    echo $(($(awk '$1 ~ /^[0-9]+$/ { n = $1 } END { print n }' "$1") + 120))
}

(cd "$desk" && ctest -R 'IsLappedOnTheRoad' -Q)
cd "$top"
for dir in . tracks/more/*; do
    name=$(basename "$(realpath "$dir")")
    [ "$dir" = . ] && name=eight
    script=$desk/tests/lap-$name.qvs
    frames=$(lapframes "$script")
    for side in desktop web; do
        if [ $side = desktop ]; then run="$qvrun"; else run="node $web/qvrun.js"; fi
        $run -q -t 0.016666667 -s "$script" -C "$dir" -H "$tmp/$side.h" -T "$tmp/$side.t" --laps \
            "$frames" >"$tmp/$side.s"
    done
    ok=0
    for f in h t s; do cmp -s "$tmp/desktop.$f" "$tmp/web.$f" || ok=1; done
    result "node's qvrun gives the desktop's $frames frames, telemetry and statistics on $name's lap" $ok
done

# A recording made on the desktop, replayed in node: every frame and the
# statistics are those recorded.
script=$desk/tests/lap-eight.qvs
"$qvrun" -q -t 0.016666667 -s "$script" --record "$tmp/lap.qvr" 3000 >"$tmp/recorded.s"
ok=0
node "$web/qvrun.js" -q --replay "$tmp/lap.qvr" >"$tmp/replayed.s" || ok=1
cmp -s "$tmp/recorded.s" "$tmp/replayed.s" || ok=1
result "node's qvrun replays a desktop recording with its frames and statistics" $ok

# The bundled lap, the two runs paired, three times: node against the
# desktop's baseline path, which WebAssembly runs too.
frames=$(lapframes "$script")
for i in 1 2 3; do
    for side in desktop web; do
        if [ $side = desktop ]; then run="$qvrun --path baseline"; else run="node $web/qvrun.js"; fi
        start=$(date +%s%N)
        $run -q -t 0.016666667 -s "$script" "$frames" >/dev/null
        echo "$side $((($(date +%s%N) - start) / 1000000))"
    done
done | awk '{ t[$1] += $2 } END { printf "lap of eight, %d frames: the desktop on its baseline path %.2f s, node %.2f s, %.2f times\n", '"$frames"', t["desktop"] / 3000, t["web"] / 3000, t["web"] / t["desktop"] }'

# What the page loads.
for f in index.html quorvex.js quorvex.wasm quorvex.data; do
    echo "$f $(wc -c <"$web/$f") $(gzip -9c "$web/$f" | wc -c)"
done | awk '{ print "page: " $0 " bytes (gzip)"; a += $2; g += $3 } END { print "page: in all " a " bytes, " g " gzip-compressed" }'

"$qvrun" -q -b 1 -o "$tmp/first" -H "$tmp/first.h" 1 >/dev/null
"$qvrun" -q -t 0.016666667 -s "$script" --record "$tmp/short.qvr" 300 >/dev/null
npm ci --prefix "$top/tests/web" --no-audit --no-fund --silent
if node "$top/tests/web/page_test.mjs" "$web" "$tmp/first000001.bmp" "$(awk '{ print $2 }' "$tmp/first.h")" \
    "$tmp/short.qvr" \
    ${shot:+--screenshot "$shot"} >"$tmp/page.out"; then ok=0; else ok=1; fi
grep -v 'passed, .* failed' "$tmp/page.out"
page=$(grep 'passed, .* failed' "$tmp/page.out" || echo "0 passed, 1 failed")
passed=$((passed + $(echo "$page" | awk '{ print $1 }')))
failed=$((failed + $(echo "$page" | awk '{ print $3 }')))
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
