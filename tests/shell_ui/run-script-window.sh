#!/usr/bin/env bash
# ./scripts/run.sh as a user starts it, from the top of the tree: with an X display (the caller runs
# this under xvfb-run) it opens the shell's window, found by xdotool within 60 seconds, and ends
# cleanly when told to; without a display it plays the demo headless and writes its frames.
set -uo pipefail
cd "$1" || exit 1
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
    echo "needs an X display and xdotool: skipped"
    exit 77
fi
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== ./scripts/run.sh with DISPLAY=$DISPLAY"
# A new session of its own, so that what is left after a failure can be ended as one group.
setsid env -u WAYLAND_DISPLAY ./scripts/run.sh >"$log" 2>&1 &
pid=$!
window=$(timeout 60 xdotool search --sync --class zorbel_shell 2>/dev/null | head -n 1)
if [ -z "$window" ]; then
    echo "FAILED: no zorbel_shell window within 60 s"
    status=1
elif [ "$(xdotool getwindowname "$window")" != "Glintway Stories" ]; then
    echo "FAILED: the window is called \"$(xdotool getwindowname "$window")\""
    status=1
fi
# run.sh ends in the shell itself (exec), which ends as closing its window does on SIGTERM.
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAILED: the shell did not end within 10 s of SIGTERM"
    kill -KILL -- "-$pid" 2>/dev/null
    status=1
fi
wait "$pid"
code=$?
if [ "$status" -eq 0 ] && [ "$code" -ne 0 ]; then
    echo "FAILED: exit $code"
    status=1
fi
if [ "$status" -ne 0 ]; then
    tail -n 20 "$log"
fi

echo "== ./scripts/run.sh without a display"
output=$(env -u DISPLAY -u WAYLAND_DISPLAY ./scripts/run.sh 2>&1)
code=$?
echo "$output" | tail -n 3
if [ "$code" -ne 0 ]; then
    echo "FAILED: exit $code"
    status=1
elif ! grep -q "frame(s) written to" <<<"$output" || ! ls build/default/frames/frame-*.png >/dev/null 2>&1; then
    echo "FAILED: no frames written to build/default/frames"
    status=1
fi
exit "$status"
