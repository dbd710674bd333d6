#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each one for a few seconds on a copy of its seeds in fuzz/corpus/<target>/, so the
# checkout is never written to. One line per target; exits non-zero when any target crashes,
# leaks, times out or fails to start, and keeps the input that did it.
#
#   scripts/fuzz.sh                              every target, 4 s each
#   scripts/fuzz.sh fuzz_lexer fuzz_zip_raw      only those
#   FUZZ_SECONDS=600 scripts/fuzz.sh [target...] the longer run, 10 minutes per target
#
# Environment:
#   FUZZ_SECONDS   seconds per target (default 4)
#   FUZZ_FINDINGS  where crashing inputs and their logs are kept (default build/fuzz/findings)
#   FUZZ_NO_BUILD  set to 1 to run what build/fuzz already holds
#   FUZZ_ARGS      extra libFuzzer flags, e.g. "-jobs=4 -workers=4"
#   FUZZ_PARALLEL  targets run at once (default: the number of processors)
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
root=$(pwd)

seconds=${FUZZ_SECONDS:-4}
findings=${FUZZ_FINDINGS:-$root/build/fuzz/findings}
bin=$root/build/fuzz/fuzz

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
    cmake --preset fuzz >/dev/null || exit 1
    cmake --build --preset fuzz -j "$(nproc)" --target fuzz_targets >/dev/null ||
        { cmake --build --preset fuzz -j 1 --target fuzz_targets; exit 1; }
fi

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zorbel-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The targets' scratch files go under the run's own directory, whatever becomes of them.
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}

# One target: its report goes to $work/<target>.result, its outcome (0 or 1) to .status.
run_target() {
    local target=$1
    local program=$bin/$target
    local out=$work/$target.result
    if [ ! -x "$program" ]; then
        printf '%-22s MISSING (no %s)\n' "$target" "$program" >"$out"
        echo 1 >"$work/$target.status"
        return
    fi
    local corpus=$work/$target
    mkdir -p "$corpus"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -R "fuzz/corpus/$target/." "$corpus/"
    fi
    local seeds
    seeds=$(find "$corpus" -type f | wc -l)
    local log=$work/$target.log
    # Absolute paths throughout: some targets change their working directory.
    # shellcheck disable=SC2086
    "$program" "$corpus" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$target-" ${FUZZ_ARGS:-} >"$log" 2>&1
    local status=$?
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    if [ $status -eq 0 ]; then
        printf '%-22s ok      %8s runs  cov %-5s seeds %s\n' "$target" "${runs:-?}" "${cov:-?}" "$seeds" >"$out"
        echo 0 >"$work/$target.status"
        return
    fi
    local kept=$findings/$target
    mkdir -p "$kept"
    cp "$log" "$kept/$target.log"
    find "$work" -maxdepth 1 -type f -name "$target-*" -exec cp {} "$kept/" \;
    local pattern='ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-z-]+|runtime error|check failed'
    local kind
    kind=$(grep -m1 -oE "$pattern" "$log")
    {
        printf '%-22s FAILED  exit %s: %s; input and log in %s\n' "$target" "$status" "${kind:-see log}" "$kept"
        grep -m1 -A12 -E 'ERROR:|runtime error|check failed' "$log" | sed 's/^/    /'
    } >"$out"
    echo 1 >"$work/$target.status"
}

# As many targets at once as there are processors; reports come in the targets' order.
parallel=${FUZZ_PARALLEL:-$(nproc)}
started=$SECONDS
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n
    done
    run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    cat "$work/$target.result" 2>/dev/null || printf '%-22s NO REPORT\n' "$target"
    [ "$(cat "$work/$target.status" 2>/dev/null)" = 0 ] || failed=1
done

printf '%d target(s), %d s\n' "${#targets[@]}" "$((SECONDS - started))"
exit $failed
