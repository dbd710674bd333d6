#!/usr/bin/env bash
# The main job: builds the engine, its host program, the asset tool and the sound writer, assembles
# the demo story (its scripts from stories/demo, its textures, models and animations made by the
# asset tool, its sounds and synthetic head-related filter set by the sound writer) and plays
# it: in a window when a display is present, headless otherwise, writing PNG frames to a folder
# the host names on exit. Arguments, when given, go to the host instead (see --help).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target ferrowe_host zorbel_assetgen zorbel_soundgen

host=build/default/apps/ferrowe_host
story=build/default/stories/demo
rm -rf "$story"
mkdir -p "$story"
cp -R stories/demo/. "$story/"
build/default/apps/zorbel_assetgen "$story"
build/default/apps/zorbel_soundgen "$story"

if [ "$#" -gt 0 ]; then
    exec "$host" "$@"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$host" --root "$story"
fi
echo "No display: playing the demo headless along a scripted look around."
# Frames of an earlier run would mix with this one's.
rm -rf build/default/frames
exec "$host" --headless --root "$story" --frames 240 --every 20 -fixedtimestep 33 \
    --motion stories/demo-look-around.motion --output "build/default/frames"
