#!/bin/bash
# Makes one fuzz input of a track: the scene command file with the names
# of its type files replaced by 1, 2, ... in order of first use, then each
# of those files after a "%%" line, as tools/fuzz/trackfuzz.cpp splits it.
# usage: seed.sh DIR SCENE OUT  (DIR is where the scene's names are read from)
set -euo pipefail
dir=$1 scene=$2 out=$3
names=$(mktemp)
trap 'rm -f "$names"' EXIT
awk -v names="$names" '
{
    line = $0; out = ""
    while (match(line, /[^ \t\r:]+/)) {
        tok = substr(line, RSTART, RLENGTH)
        out = out substr(line, 1, RSTART - 1)
        if (state == "count") {
            left = 4 * tok
            state = left > 0 ? "names" : ""
        } else if (state == "names") {
            if (!(tok in part)) { part[tok] = ++n; print tok > names }
            tok = part[tok]
            if (--left == 0) state = ""
        } else if (tok == "objtypes") {
            state = "count"
        }
        out = out tok
        line = substr(line, RSTART + RLENGTH)
    }
    print out line
}' "$dir/$scene" >"$out"
while read -r name; do
    printf '%%%%\n' >>"$out"
    cat "$dir/$name" >>"$out"
done <"$names"
