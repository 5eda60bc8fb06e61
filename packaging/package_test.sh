#!/bin/bash
# The Debian package as a user meets it, on this machine (as root): its
# dependencies, installed with apt; the man page, the copyright file, the
# desktop entry with an action for each shipped track, the AppStream
# metainfo and the icons; the installed `quorvex town` in a real window
# under Xvfb (1280 x 960, 24 bits) with a window manager, once on SDL 1.2's
# compatibility library (libsdl1.2-compat, which tools/install-deps.sh
# package installs), where the screen shows qvrun's first frame of town
# scaled four times, each pixel a 4 x 4 block, and once on the classic
# library (QUORVEX_SDL=classic), which shows it at 320 x 240 in the middle;
# the installed tools on the installed track (the headless run against the
# same run of the build tree's qvrun); the package removed, leaving none of
# its files behind. A quorvex package installed before is refused.
# usage: package_test.sh DEB XHELPER QVRUN
set -u
here=$(dirname "$(readlink -f "$0")")
deb=$(readlink -f "$1") xhelper=$2 qvrun=$3
work=$(mktemp -d)
xpid= wmpid= qpid=
installed=
cleanup() {
    [ -n "$qpid" ] && kill "$qpid" 2>/dev/null
    [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null && wait "$wmpid"
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid"
    [ -n "$installed" ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quorvex >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in out err; do [ -s "$work/$f" ] && { echo "--- $f:"; cat -A "$work/$f"; }; done
    exit 1
}

isinstalled() { dpkg-query -W -f='${Status}' quorvex 2>/dev/null | grep -q 'ok installed'; }
isinstalled && fail "a quorvex package is installed already"
# Its dependencies: the compatibility library's private copy first, or the
# classic library; a library on the loader's path, the classic one or the
# compatibility library in its place; the private copy recommended.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *"libsdl1.2-compat | libsdl1.2debian, libsdl1.2debian ("*") | libsdl1.2-compat-shim"* ]] ||
    fail "the package depends on $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = libsdl1.2-compat ] || fail "the package does not recommend libsdl1.2-compat"
compat=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/sdl12-compat
[ -f "$compat/libSDL-1.2.so.0" ] || fail "libsdl1.2-compat is not installed (tools/install-deps.sh package)"
# The package goes with the compatibility library in place of the classic
# one: apt would replace the one by the other (this only asks apt).
apt-get install -s "$deb" libsdl1.2-compat-shim >"$work/apt.log" 2>&1 &&
    grep -q '^Inst quorvex ' "$work/apt.log" && grep -q '^Remv libsdl1.2debian ' "$work/apt.log" ||
    fail "the package cannot go with libsdl1.2-compat-shim: $(cat "$work/apt.log")"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
    fail "apt-get could not install $deb: $(cat "$work/apt.log")"
installed=yes
dpkg -L quorvex >"$work/files"

# A user's PATH holds /usr/games (root's does not).
export PATH=$PATH:/usr/games
[ "$(command -v quorvex)" = /usr/games/quorvex ] || fail "quorvex is not /usr/games/quorvex"
data=/usr/share/games/quorvex
[ "$(man -w quorvex)" = /usr/share/man/man6/quorvex.6.gz ] || fail "man quorvex finds no page"
for word in QUORVEX_TRACK QUORVEX_SDL; do
    man quorvex 2>/dev/null | grep -q "$word" || fail "man quorvex does not tell of $word"
done
for tool in run check map plot trackgen; do
    [ "$(man -w quorvex-$tool)" = /usr/share/man/man1/quorvex-$tool.1.gz ] ||
        fail "no man page for quorvex-$tool"
done
desktop-file-validate /usr/share/applications/quorvex.desktop || fail "the desktop entry is not valid"
# The copyright file as Debian's own parser of the machine-readable format
# reads it: every file under the Expat (MIT) licence, its text given once;
# beside it in the package's documentation only the changelog.
/usr/bin/python3 - /usr/share/doc/quorvex/copyright <<'EOF' || fail "the copyright file is not machine-readable with the Expat licence for every file"
import sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as f:
    c = Copyright(f, strict=True)
assert [(p.files, p.license.synopsis) for p in c.all_files_paragraphs()] == [(("*",), "Expat")]
assert [p.license.synopsis for p in c.all_license_paragraphs() if p.license.text] == ["Expat"]
EOF
docs=$(grep '^/usr/share/doc/quorvex/' "$work/files" | sort | tr '\n' ' ')
[ "$docs" = "/usr/share/doc/quorvex/changelog.gz /usr/share/doc/quorvex/copyright " ] ||
    fail "the package's documentation is not its copyright and changelog: $docs"

# The desktop entry's actions: the installed track and each shipped one.
actions=$(awk '/^\[/ { action = /^\[Desktop Action / } action && sub(/^Exec=/, "")' \
    /usr/share/applications/quorvex.desktop)
for name in "" $(quorvex -l); do
    grep -qx "quorvex${name:+ $name}" <<<"$actions" ||
        fail "the desktop entry has no action 'quorvex${name:+ $name}'"
done
# The AppStream metainfo: valid, the MIT licence, a content rating, the
# desktop entry, every screenshot of the README.
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files")
[ -n "$metainfo" ] || fail "no AppStream metainfo in /usr/share/metainfo"
appstreamcli validate --no-net "$metainfo" >"$work/out" 2>&1 || fail "the metainfo is not valid"
for tag in '<project_license>MIT</project_license>' '<content_rating type="oars-1.1"' \
    '<launchable type="desktop-id">quorvex.desktop</launchable>'; do
    grep -qF "$tag" "$metainfo" || fail "the metainfo has no $tag"
done
named=$(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's|^<image>.*/\(docs/[^/]*\)</image>$|\1|' | sort)
shown=$(grep -o '](docs/[^)]*\.png)' "$here/../README.md" | sed 's/^](//; s/)$//' | sort)
[ -n "$shown" ] && [ "$named" = "$shown" ] || fail "the metainfo names the screenshots '$named', the README '$shown'"
for size in 32 48 64 128 256; do
    file -b "/usr/share/icons/hicolor/${size}x$size/apps/quorvex.png" | grep -q "^PNG image data, $size x $size," ||
        fail "no icon of $size x $size"
done

Xvfb -displayfd 3 -screen 0 1280x960x24 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
unset SDL_VIDEODRIVER QUORVEX_TRACK QUORVEX_SDL SDL12COMPAT_SCALE_METHOD
openbox --startup "touch $work/wm" >"$work/wm.log" 2>&1 &
wmpid=$!
for _ in $(seq 100); do [ -e "$work/wm" ] && break; sleep 0.1; done
[ -e "$work/wm" ] || fail "openbox did not start: $(cat "$work/wm.log")"

# town has no traffic: its picture stands still until a key is pressed, so
# the screen shows the first frame of a headless run.
"$qvrun" -q -C "$data/tracks/more/town" -b 1 -o "$work/town" 1 >/dev/null || fail "qvrun could not draw town"

# drive NAME SCALE [ENV...]: starts `quorvex town` from an empty directory
# with the environment ENV, waits until the screen shows town's first frame
# scaled SCALE times, quits it with the space bar and checks the exit status
# and the statistics.
drive() {
    local name=$1 scale=$2 wid status sdl
    shift 2
    mkdir -p "$work/$name"
    (cd "$work/$name" && exec env "$@" quorvex town) >"$work/out" 2>"$work/err" &
    qpid=$!
    for _ in $(seq 200); do
        wid=$(xdotool search --name '^quorvex$' 2>/dev/null | head -1)
        [ -n "$wid" ] && break
        kill -0 "$qpid" 2>/dev/null || fail "$name: quorvex ended before its window showed"
        sleep 0.05
    done
    [ -n "$wid" ] || fail "$name: no window titled quorvex"
    # The launcher runs the simulator in its own process: the SDL library
    # that process loaded.
    sdl=$(grep -o '/[^ ]*/libSDL-1\.2\.so[^ ]*' "/proc/$qpid/maps" | head -1)
    if [ "$name" = compat ]; then
        case $sdl in "$compat"/*) ;; *) fail "compat: the simulator loaded '$sdl', not $compat's library" ;; esac
    else
        case $sdl in "" | */sdl12-compat/*) fail "classic: the simulator loaded '$sdl'" ;; esac
    fi
    # The window manager makes the window full screen in its own time.
    for _ in $(seq 50); do
        xwd -root -silent >"$work/screen.xwd" || fail "$name: xwd could not read the screen"
        "$xhelper" shows "$work/screen.xwd" "$work/town000001.bmp" "$scale" 2>"$work/shows" && break
        sleep 0.1
    done
    [ -s "$work/shows" ] && fail "$name: the screen is not town's first frame scaled $scale times: $(cat "$work/shows")"
    xdotool key space
    for _ in $(seq 200); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$qpid" 2>/dev/null; then kill -9 "$qpid"; fail "$name: the space bar did not end quorvex"; fi
    wait "$qpid"
    status=$?
    qpid=
    [ "$status" = 0 ] || fail "$name: exit status $status, stderr: $(cat "$work/err")"
    tail -c 200 "$work/out" | tr -d '\n' | grep -Eq $'Distance: 0\\.00 km\rTime: [0-9]+\\.[0-9]{2} seconds\rAverage speed: 0\\.00 km/h\rAverage framerate: [0-9.]+ f/s\r\r$' ||
        fail "$name: the closing statistics are not the last lines"
}
drive compat 4
drive classic 1 QUORVEX_SDL=classic

# The tools on the installed track: no problem to report, the map and the
# track itself as the package has them, and a headless lap start the same
# as the build tree's.
out=$(quorvex-check -C "$data") || fail "quorvex-check: $out"
[ "${out##*$'\n'}" = "tracks/track5: 0 errors, 0 warnings" ] || fail "quorvex-check: $out"
quorvex-map -C "$data" | cmp -s - "$data/tracks/map.svg" || fail "quorvex-map draws another map"
quorvex-trackgen "$data/tracks/eight.layout" -C "$work/gen" >/dev/null || fail "quorvex-trackgen failed"
for f in "$work"/gen/tracks/*; do
    cmp -s "$f" "$data/tracks/${f##*/}" || fail "quorvex-trackgen wrote another ${f##*/}"
done
printf '1 down lctrl\n@3 down left\n@5 up left\n' >"$work/keys.qvs"
quorvex-run -q -C "$data" -s "$work/keys.qvs" -H "$work/installed.hash" 400 >"$work/installed.out" ||
    fail "quorvex-run failed"
"$qvrun" -q -C "$data" -s "$work/keys.qvs" -H "$work/built.hash" 400 >"$work/built.out"
cmp -s "$work/installed.hash" "$work/built.hash" && cmp -s "$work/installed.out" "$work/built.out" ||
    fail "quorvex-run and the build's qvrun draw different frames"
grep -q 'Distance: 0\.[0-9][0-9] km' "$work/installed.out" || fail "quorvex-run printed no statistics"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorvex >"$work/apt.log" 2>&1 ||
    fail "apt-get could not remove quorvex: $(cat "$work/apt.log")"
installed=
isinstalled && fail "quorvex is still installed"
dpkg-query -W -f='${Status}' quorvex 2>/dev/null | grep -q 'config-files' && fail "quorvex left its configuration"
while read -r f; do
    [ -d "$f" ] && [ ! -L "$f" ] && continue
    [ -e "$f" ] || [ -L "$f" ] && fail "$f is left after the package was removed"
done <"$work/files"
[ ! -e "$data" ] && [ ! -e /usr/libexec/quorvex ] || fail "the package left its directories behind"
echo "package test passed"
