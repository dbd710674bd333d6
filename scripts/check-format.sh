#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from .clang-format. The whole tree takes a few
# seconds, so CI checks every file rather than guessing which ones a change touched.
# With --fix it rewrites the files in place instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.h' '*.hpp' '*.c' '*.cpp')
if [ "${1:-}" = "--fix" ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format -i
    exit 0
fi
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    echo "These files differ from .clang-format (run scripts/check-format.sh --fix):" >&2
    printf '  %s\n' $bad >&2
    exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
