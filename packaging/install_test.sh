#!/bin/bash
# The installed tree, laid out by `cmake --install` under a prefix of its
# own: the launcher starts the simulator on the installed track from any
# directory, on a shipped track by name (each one installed, and one of the
# test's own) and on a directory by its path, from QUORVEX_TRACK too, and
# refuses what is neither; the tool commands run, quorvex-trackgen writes
# every shipped track from its installed layout; every man page formats
# without a warning. The simulator's video driver is one that does not
# exist: it reads the track, then ends at once on the SDL start-up failure,
# or refuses a track with the name of the file it could not open, which
# tells which directory it was started in; the words of SDL's failure tell
# which SDL library the launcher ran it on: the compatibility library's
# private copy in COMPATDIR when that is installed, the one the loader
# finds by itself with QUORVEX_SDL=classic.
# usage: install_test.sh CMAKE BUILD COMPATDIR
set -u
cmake=$1 build=$2 compatdir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { echo "FAIL: cmake --install: $(cat "$work/install.log")"; exit 1; }
data=$prefix/share/games/quorvex
for f in games/quorvex libexec/quorvex/quorvex share/games/quorvex/tracks/track5 \
    share/applications/quorvex.desktop share/icons/hicolor/scalable/apps/quorvex.svg \
    share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/quorvex.png \
    share/doc/quorvex/copyright share/doc/quorvex/changelog.gz; do
    [ -e "$prefix/$f" ] || fail "nothing installed as $f"
done
ls "$prefix"/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "no AppStream metainfo installed"

export SDL_VIDEODRIVER=nosuchdriver
# The launcher is what is tested here, not the simulator's memory, which the
# sanitizer build's other tests look after.
export ASAN_OPTIONS=detect_leaks=0
unset QUORVEX_TRACK

# track DIR NAME: a track in DIR whose only type file, tracks/NAME.f, is
# missing: the simulator refuses it, naming that file.
track() {
    mkdir -p "$1/tracks"
    printf 'objtypes 1\ntracks/%s.f tracks/%s.c tracks/%s.r tracks/%s.o\nobjects 0\n' \
        "$2" "$2" "$2" "$2" >"$1/tracks/track5"
}
refused() { printf "File 'tracks/%s.f' could not be open\r" "$1"; }
# The tracks shipped beside the installed one, each with its layout.
shipped=()
for dir in "$data"/tracks/more/*/; do
    name=${dir%/}
    name=${name##*/}
    [ -f "$dir/tracks/track5" ] && [ -f "$dir/$name.layout" ] || fail "shipped track $name is not whole"
    shipped+=("$name")
done
[ "${#shipped[@]}" -gt 0 ] || fail "no track is shipped beside the installed one"
mkdir -p "$data/tracks/more"
track "$data/tracks/more/hills" hills # a shipped track that the simulator refuses
track "$work/here" here               # the directory the launcher starts in
track "$work/here/mine" mine          # a directory there
track "$work/here/hills" localhills   # a directory named like the shipped track
track "$work/here/-l" dashed          # a directory named like an option
track "$work/elsewhere" elsewhere

# expect WHAT STATUS OUTPUT [ENV...] -- [ARGS...]: runs the installed
# quorvex from $work/here with the environment ENV and the arguments ARGS;
# OUTPUT is a pattern of what it prints.
expect() {
    local what=$1 status=$2 output=$3 env=() out got
    shift 3
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    out=$(cd "$work/here" && env "${env[@]}" "$prefix/games/quorvex" "$@" 2>"$work/err")
    got=$?
    if [ "$got" != "$status" ] || [[ $out != $output ]]; then
        fail "$what: exit status $got (expected $status), output:"
        printf '%s' "$out" | cat -A
        echo
        cat "$work/err"
    fi
}
# The SDL libraries word their error text each their own way.
bundled=$'\r\nCouldn\'t initialize SDL: *'
expect "no argument: the installed track" 0 "$bundled" --
expect "a shipped track by name" 1 "$(refused hills)" -- hills
expect "a directory with a slash, named like a shipped track" 1 "$(refused localhills)" -- ./hills
expect "a directory without a slash" 1 "$(refused mine)" -- mine
expect "a directory by its whole path" 1 "$(refused elsewhere)" -- "$work/elsewhere"
expect "QUORVEX_TRACK naming a shipped track" 1 "$(refused hills)" QUORVEX_TRACK=hills --
expect "QUORVEX_TRACK naming a directory" 1 "$(refused elsewhere)" QUORVEX_TRACK="$work/elsewhere" --
expect "an argument before QUORVEX_TRACK" 1 "$(refused mine)" QUORVEX_TRACK=hills -- mine
expect "an empty QUORVEX_TRACK: the installed track" 0 "$bundled" QUORVEX_TRACK= --
expect "the list of shipped tracks" 0 "$(printf '%s\n' hills "${shipped[@]}" | sort)" -- -l
for name in "${shipped[@]}"; do
    expect "the shipped track $name" 0 "$bundled" -- "$name"
done
expect "a time trial on the installed track" 1 "$bundled" XDG_DATA_HOME="$work/data" -- --trial
expect "a time trial on a shipped track by name" 1 "$(refused hills)" -- --trial hills
expect "a time trial in a directory" 1 "$(refused mine)" -- --trial mine
expect "a time trial of two tracks" 2 "" -- --trial hills mine

# The SDL library: what the simulator says run directly, and on the
# compatibility library's private copy where that is installed.
said() { (cd "$data" && env "$@" "$prefix/libexec/quorvex/quorvex" 2>/dev/null); }
classic=$(said)
compat=$classic
[ -f "$compatdir/libSDL-1.2.so.0" ] && compat=$(said LD_LIBRARY_PATH="$compatdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
expect "the compatibility library where it is installed" 0 "$compat" --
expect "QUORVEX_SDL=classic: the library the loader finds" 0 "$classic" QUORVEX_SDL=classic --
expect "an unknown QUORVEX_SDL" 2 "" QUORVEX_SDL=sdl2 --
grep -q "^quorvex: QUORVEX_SDL is 'sdl2'" "$work/err" || fail "an unknown QUORVEX_SDL: no message"

expect "no such track" 2 "" -- nosuch
grep -q "^quorvex: no track 'nosuch'" "$work/err" || fail "no such track: no message on standard error"
expect "a directory without tracks/track5" 2 "" -- "$work"
expect "two tracks" 2 "" -- hills mine
expect "an unknown option" 2 "" -- -x
expect "QUORVEX_TRACK naming no track" 2 "" QUORVEX_TRACK=nosuch --
grep -q "^quorvex: no track 'nosuch' (QUORVEX_TRACK)" "$work/err" || fail "QUORVEX_TRACK naming no track: no message"
expect "QUORVEX_TRACK naming a directory like an option" 1 "$(refused dashed)" QUORVEX_TRACK=-l --
out=$("$prefix/games/quorvex" -h) && [ "${out%%$'\n'*}" = "usage: quorvex [NAME | DIR]" ] ||
    fail "quorvex -h: $out"

# Through a link of the user's own, the launcher still finds what it starts.
mkdir "$work/bin"
ln -s "$prefix/games/quorvex" "$work/bin/quorvex"
out=$(cd "$work/here" && "$work/bin/quorvex" 2>&1)
[[ $out == $bundled ]] || fail "through a link: $out"

rm -r "$data/tracks/more/hills"
out=$("$prefix/bin/quorvex-check" -C "$data") && [ "${out##*$'\n'}" = "tracks/track5: 0 errors, 0 warnings" ] ||
    fail "quorvex-check on the installed track: $out"
for tool in run check map plot; do
    "$prefix/bin/quorvex-$tool" -h >/dev/null || fail "quorvex-$tool -h failed"
done
"$prefix/bin/quorvex-trackgen" "$data/tracks/eight.layout" -C "$work/gen" >/dev/null &&
    cmp -s "$work/gen/tracks/track5" "$data/tracks/track5" ||
    fail "quorvex-trackgen does not write the installed track from its layout"
for name in "${shipped[@]}"; do
    "$prefix/bin/quorvex-trackgen" "$data/tracks/more/$name/$name.layout" -C "$work/gen-$name" \
        >/dev/null && cmp -s "$work/gen-$name/tracks/track5" "$data/tracks/more/$name/tracks/track5" ||
        fail "quorvex-trackgen does not write the shipped track $name from its layout"
done

# Every man page formats without a warning, as lintian checks it.
for page in "$prefix"/share/man/man1/quorvex-{run,check,map,plot,trackgen}.1.gz "$prefix"/share/man/man6/quorvex.6.gz; do
    if [ ! -f "$page" ]; then
        fail "no man page ${page#"$prefix"/}"
    elif ! warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || [ -n "$warnings" ]; then
        fail "${page##*/}: $warnings"
    fi
done

[ "$failures" = 0 ] && echo "install test passed"
exit $((failures > 0))
