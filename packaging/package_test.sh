#!/bin/bash
# The Debian package as a user meets it, on this machine (as root): installs
# it with apt, reads the man page and the copyright file, starts the
# installed quorvex from an empty directory in a real window under Xvfb (the
# bundled track's frame, the space bar, the closing statistics), again on
# SDL 1.2's compatibility library when COMPATDIR holds it
# (packaging/sdl12-compat.sh), runs the installed tools on the installed
# track (the headless run against the same run of the build tree's qvrun),
# and removes the package, leaving none of its files behind. A quorvex
# package installed before is refused.
# usage: package_test.sh DEB XHELPER QVRUN [COMPATDIR]
set -u
deb=$(readlink -f "$1") xhelper=$2 qvrun=$3 compat=${4:+$(readlink -f "$4")}
work=$(mktemp -d)
xpid= qpid=
installed=
cleanup() {
    [ -n "$qpid" ] && kill "$qpid" 2>/dev/null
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
# Its dependencies take the compatibility library in place of the classic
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
man quorvex 2>/dev/null | grep -q 'QUORVEX_TRACK' || fail "man quorvex does not show the launcher"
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

Xvfb -displayfd 3 -screen 0 320x240x16 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
unset SDL_VIDEODRIVER QUORVEX_TRACK

# drive NAME [ENV...]: starts quorvex from an empty directory with the
# environment ENV, checks its first frame, quits it with the space bar and
# checks the exit status and the statistics.
drive() {
    local name=$1 wid status
    shift
    mkdir -p "$work/$name"
    (cd "$work/$name" && exec env "$@" quorvex) >"$work/out" 2>"$work/err" &
    qpid=$!
    for _ in $(seq 200); do
        wid=$(xdotool search --name '^quorvex$' 2>/dev/null | head -1)
        [ -n "$wid" ] && break
        kill -0 "$qpid" 2>/dev/null || fail "$name: quorvex ended before its window showed"
        sleep 0.05
    done
    [ -n "$wid" ] || fail "$name: no window titled quorvex"
    sleep 0.5
    # The launcher runs the simulator in its own process: the SDL library
    # that process loaded.
    sdl=$(grep -o '/[^ ]*/libSDL-1\.2\.so[^ ]*' "/proc/$qpid/maps" | head -1)
    if [ "$name" = compat ]; then
        case $sdl in "$compat"/*) ;; *) fail "compat: the simulator loaded '$sdl', not $compat's library" ;; esac
    else
        case $sdl in "" | */sdl12-compat/*) fail "classic: the simulator loaded '$sdl'" ;; esac
    fi
    xwd -root -silent >"$work/screen.xwd" || fail "$name: xwd could not read the screen"
    # The bundled track's sky (background 120 170 225) as the 5-6-5 screen
    # shows it, between the start gantry and the trees; the road below it.
    sky=$("$xhelper" pixel "$work/screen.xwd" 160 80)
    [ "$sky" = "123 170 230" ] || fail "$name: the sky is '$sky', not the bundled track's background"
    road=$("$xhelper" pixel "$work/screen.xwd" 100 165)
    [ "$road" != "$sky" ] || fail "$name: the road is not drawn"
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
drive classic
if [ -n "$compat" ]; then
    drive compat LD_PRELOAD="$(find "$compat" -path '*/sdl12-compat/libSDL-1.2.so.0' | head -1)"
fi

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
