#!/usr/bin/env bash
# The main job: builds the engine, its host program, the asset tool and the sound writer, assembles
# the demo story (its scripts from stories/demo, its textures, models and animations made by the
# asset tool, its sounds and synthetic head-related filter set by the sound writer) and plays
# it: in a window when a display is present, headless otherwise, writing PNG frames to a folder
# the host names on exit. Arguments, when given, go to the host instead (see --help), with the
# demo as the story unless they name one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
# The build speaks only when it fails, so that the host's own output stands alone; ninja does
# nothing when nothing changed.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { [ -f build/default/build.ninja ] || cmake --preset default; } >"$log" 2>&1 ||
    ! cmake --build --preset default -j "$(nproc)" --target ferrowe_host zorbel_assetgen zorbel_soundgen >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: the build failed" >&2
    exit 1
fi
rm -f "$log"
trap - EXIT

host=build/default/apps/ferrowe_host
story=build/default/stories/demo
# Assembled again only when the scripts or the tools changed since the last time.
stamp="$story/.assembled"
if [ ! -f "$stamp" ] || [ -n "$(find stories/demo stories/common build/default/apps/zorbel_assetgen \
    build/default/apps/zorbel_soundgen -newer "$stamp" -print -quit)" ]; then
    rm -rf "$story"
    mkdir -p "$story"
    cp -R stories/demo/. "$story/"
    # The stories' shared directory (the particle files' base script) beside the story.
    rm -rf build/default/stories/common
    cp -R stories/common build/default/stories/common
    build/default/apps/zorbel_assetgen "$story" >/dev/null
    build/default/apps/zorbel_soundgen "$story" >/dev/null
    touch "$stamp"
fi

if [ "$#" -gt 0 ]; then
    # Without a story of their own, the arguments play the demo.
    for arg in "$@"; do
        case "$arg" in
        --root | --root=* | -root | --manifest | --manifest=* | --config | --config=* | -h | --help | -V | --version)
            exec "$host" "$@"
            ;;
        esac
    done
    exec "$host" --root "$story" "$@"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$host" --root "$story"
fi
echo "No display: playing the demo headless along a scripted look around."
# Frames of an earlier run would mix with this one's.
rm -rf build/default/frames
exec "$host" --headless --root "$story" --frames 240 --every 20 -fixedtimestep 33 \
    --motion stories/demo-look-around.motion --output "build/default/frames"
