#!/bin/sh
# Installs the Debian packages that building and testing need, when any is
# missing: with apt-get as root, through sudo otherwise. With the argument
# "bench", also the renderer benchmark's peers (llvmpipe through OSMesa,
# Allegro 4) and valgrind, which the build does without; with "fuzz", also
# clang and its runtime for the fuzz target (tools/fuzz); with "package",
# what making and checking the Debian package needs (packaging/), the
# window manager its test runs under and SDL 1.2's compatibility library,
# which installs beside the classic one and replaces nothing; with
# "compat", SDL 2, on which SDL 1.2's compatibility library runs
# (packaging/sdl12-compat.sh unpacks that one without installing it); with
# "format", clang-format, which checks the layout of the code; with "web",
# emscripten, which builds the browser's build (tools/web), and Chromium
# with npm, which test it (tests/web installs its node modules from npm).
# usage: install-deps.sh [bench | fuzz | package | compat | format | web]
set -e
packages="cmake make g++ pkg-config libsdl1.2-dev libgtest-dev libpng-dev xvfb xdotool x11-apps libx11-dev man-db librsvg2-bin"
[ "${1:-}" = bench ] && packages="$packages libosmesa6-dev liballegro4-dev valgrind"
[ "${1:-}" = fuzz ] && packages="$packages clang libclang-rt-14-dev"
[ "${1:-}" = package ] && packages="$packages dpkg-dev lintian desktop-file-utils python3-debian appstream openbox libsdl1.2-compat file"
[ "${1:-}" = compat ] && packages="$packages libsdl2-2.0-0"
[ "${1:-}" = format ] && packages="$packages clang-format"
[ "${1:-}" = web ] && packages="$packages emscripten chromium"
# npm comes with Debian's package, or with a node of another build already there.
[ "${1:-}" = web ] && ! command -v npm >/dev/null && packages="$packages npm"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
