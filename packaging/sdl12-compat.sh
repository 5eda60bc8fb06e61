#!/bin/sh
# Runs COMMAND with SDL 1.2's compatibility library on SDL 2 (Debian's
# sdl12-compat) in place of the classic SDL 1.2, without installing it:
# libsdl1.2-compat-dev conflicts with libsdl1.2-dev, so its packages
# (libsdl1.2-compat, -shim and -dev) are only unpacked into DIR, once, and
# COMMAND runs with pkg-config and the dynamic loader looking there first.
# The system's packages stay as they are; SDL 2 itself (libsdl2-2.0-0,
# which conflicts with nothing) must be installed: `install-deps.sh compat`.
# usage: sdl12-compat.sh DIR COMMAND [ARGS...]
set -eu
[ $# -ge 2 ] || { echo "usage: sdl12-compat.sh DIR COMMAND [ARGS...]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=$dir/usr/lib/$multiarch
pcfile=$libdir/pkgconfig/sdl12_compat.pc
# apt-get download writes into the current directory; as root it fetches
# as root (where apt's own user may not write), which it says unasked.
download() {
    [ "$(id -u)" = 0 ] && sandbox="-o APT::Sandbox::User=root" || sandbox=""
    (cd "$dir/debs" && apt-get download -q $sandbox libsdl1.2-compat libsdl1.2-compat-shim \
        libsdl1.2-compat-dev)
}
if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir/debs" "$dir/usr"
    mkdir -p "$dir/debs"
    # Package lists that are missing or old know no such packages, or ones
    # the archive has dropped: then once more after an update.
    if ! download; then
        if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
        $sudo apt-get update -qq
        download
    fi
    for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir"; done
    # The pkg-config file names /usr; it is made to name DIR/usr instead.
    sed -i "s|=/usr|=$dir/usr|" "$pcfile"
    touch "$dir/.unpacked"
fi
PKG_CONFIG_PATH=$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export PKG_CONFIG_PATH LD_LIBRARY_PATH
exec "$@"
