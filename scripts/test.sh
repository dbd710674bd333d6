#!/usr/bin/env bash
# Builds and runs every test: the optimised build with its benchmarks run once briefly, every
# test again under AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency suites under
# ThreadSanitizer, and each fuzz target briefly. In the optimised build CTest runs every test in a
# process of its own and every test program once more whole, shuffled with a fixed seed; under
# AddressSanitizer each program runs once, whole and shuffled (label "whole"), which runs every
# test without starting a GL driver per test. Installs what is missing first;
# checks first that every C and C++ file matches .clang-format.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

step() { printf '\n==== %s ====\n' "$*"; }

step "format"
bash scripts/check-format.sh

step "optimised build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --test-dir build/default --output-on-failure -j "$jobs"

step "benchmarks, one brief run each"
for b in build/default/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    echo "-- $(basename "$b")"
    "$b" --benchmark_min_time=0.01 >/dev/null
done

step "AddressSanitizer + UndefinedBehaviorSanitizer (the test programs and what they start only)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target tests_whole
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    bash scripts/ctest-sanitized.sh build/asan -j "$jobs" -L whole

step "ThreadSanitizer (the programs labelled concurrency, and only those are built)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tests_concurrency
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency

step "fuzz targets, a few seconds each"
bash scripts/fuzz.sh
