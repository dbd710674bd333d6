#!/usr/bin/env bash
# Runs every ./scripts/run.sh command of README.md's code blocks, as written, from the top of the tree
# (except those naming a placeholder server, HOST) and without a display (so the host plays headless);
# a story the README copies from the build (cp -R build/default/stories/...) is copied into a
# folder outside the tree and played there. Each must end with 0, a run that plays must
# say where its frames went, and --help, asked once more with nothing changed, must answer with
# the usage alone (no build lines).
set -uo pipefail
cd "$1" || exit 1
mapfile -t commands < <(awk '/^```/ { block = !block; next } block && /^\.\/scripts\/run\.sh/' README.md |
    sed -e 's/#.*//' -e 's/[[:space:]]*$//' | grep -v 'HOST' | sort -u)
if [ "${#commands[@]}" -lt 2 ]; then
    echo "README.md shows fewer run.sh commands than expected: ${commands[*]}"
    exit 1
fi
status=0
# A story of one's own: the README's copies of the assembled demo are made in a folder outside the
# tree (any folder must do), and the commands that play the copy play it there.
mapfile -t copies < <(awk '/^```/ { block = !block; next } block && /^cp -R build\/default\/stories\//' README.md |
    sed -e 's/#.*//' -e 's/[[:space:]]*$//')
if [ "${#copies[@]}" -lt 1 ]; then
    echo "README.md shows no copy of the assembled demo to play as a story of one's own"
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
declare -A copied=()
for copy in "${copies[@]}"; do
    read -r _ _ source destination rest <<<"$copy"
    echo "== $copy (into $scratch)"
    if [ -n "$rest" ] || ! cp -R "$source" "$scratch/$destination"; then
        echo "FAILED: $copy"
        exit 1
    fi
    copied[$destination]=1
done
for i in "${!commands[@]}"; do
    read -r -a words <<<"${commands[$i]}"
    for j in "${!words[@]}"; do
        if [ "${words[$j]}" = "--root" ] && [ -n "${copied[${words[$((j + 1))]:-}]:-}" ]; then
            words[j + 1]="$scratch/${words[$((j + 1))]}"
        fi
    done
    commands[i]="${words[*]}"
done
for command in "${commands[@]}"; do
    echo "== $command"
    output=$(env -u DISPLAY -u WAYLAND_DISPLAY bash -c "$command" 2>&1)
    code=$?
    echo "$output" | tail -n 5
    if [ "$code" -ne 0 ]; then
        echo "FAILED: exit $code"
        status=1
    elif [[ "$command" != *--help* ]] && ! grep -q "frame(s) written to" <<<"$output"; then
        echo "FAILED: no frames written"
        status=1
    elif [[ "$command" != *--help* ]] && ! grep -q "sound written to" <<<"$output"; then
        echo "FAILED: no sound written"
        status=1
    fi
done
echo "== ./scripts/run.sh --help, nothing changed"
output=$(./scripts/run.sh --help 2>&1)
if ! head -n 1 <<<"$output" | grep -q '^Usage: ' || grep -qE 'Building|Linking|ninja' <<<"$output"; then
    echo "FAILED: --help did not answer with the usage alone:"
    head -n 5 <<<"$output"
    status=1
fi
exit "$status"
