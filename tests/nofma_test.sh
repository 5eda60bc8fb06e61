#!/bin/bash
# A library's code holds no fused multiply-add: every product and sum is to
# round where the code forms it, also in the paths built for AVX2. So that
# the check cannot pass on code it never saw, the disassembly must succeed,
# hold the function SYMBOL and hold AVX arithmetic (the AVX2 paths').
# usage: nofma_test.sh LIBRARY SYMBOL
set -uo pipefail
library=$1 symbol=$2
fail() { echo "FAIL: $*"; exit 1; }

code=$(objdump -d -C --no-show-raw-insn "$library") || fail "objdump could not read '$library'"
grep -qF "<$symbol(" <<<"$code" || fail "no function $symbol in $library"
grep -qE '\sv(add|sub|mul)p[sd]\s' <<<"$code" || fail "no AVX arithmetic in $library"
fused=$(grep -E '\svfn?m(add|sub)[0-9a-z]*\s' <<<"$code")
if [ -n "$fused" ]; then
    echo "FAIL: $(wc -l <<<"$fused") fused multiply-add instructions in $library"
    head <<<"$fused"
    exit 1
fi
echo "no fused multiply-add in $library"
