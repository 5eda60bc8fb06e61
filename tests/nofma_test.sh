#!/bin/bash
# A library's code holds no fused multiply-add: every product and sum is to
# round where the code forms it, also in the paths built for AVX2.
# usage: nofma_test.sh LIBRARY
set -u
fused=$(objdump -d --no-show-raw-insn "$1" | grep -cE '\svfn?m(add|sub)[0-9a-z]*\s')
if [ "$fused" != 0 ]; then
    echo "FAIL: $fused fused multiply-add instructions in $1"
    objdump -d --no-show-raw-insn "$1" | grep -E '\svfn?m(add|sub)[0-9a-z]*\s' | head
    exit 1
fi
echo "no fused multiply-add in $1"
