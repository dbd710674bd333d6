#!/bin/sh
# Runs a test program whole. A program that passed with every one of its tests skipped (a GL
# program without a display) reports itself skipped (exit 77) rather than passed; any failure
# stays a failure, and a program with some tests skipped and the rest passed has passed.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1
rc=$?
cat "$out"
if [ "$rc" -eq 0 ] && grep -q '^\[  PASSED  \] 0 tests\.' "$out"; then
    rm -f "$out"
    exit 77
fi
rm -f "$out"
exit "$rc"
