#!/usr/bin/env bash
# Runs every ./scripts/run.sh command of README.md's code blocks, as written, from the top of the tree
# (except those naming a placeholder server, HOST) and without a display (so the host plays headless). Each must end with 0, a run that plays must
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
