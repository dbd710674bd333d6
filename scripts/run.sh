#!/usr/bin/env bash
# The main job: builds the engine, its host program, the tools and the test signing key, packs the
# demo story into the demo catalogue (the asset tool makes its textures, models and animations, the
# sound writer its sounds and synthetic head-related filter set, the packaging tool signs the
# package), then has the host list that catalogue, served by the catalogue server inside the host
# on 127.0.0.1, download, verify and install the demo into build/default/content, and play it from
# there, headless, writing PNG frames to build/default/frames. With a display and no arguments it
# builds and opens the shell's window on the same catalogue and content instead. Arguments, when
# given, go to the host (see --help): with a story or a catalogue action of their own as they are,
# otherwise added to the demo's install and play.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
# The build speaks only when it fails, so that the host's own output stands alone; ninja does
# nothing when nothing changed.
shell=false
if [ "$#" -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    shell=true
fi
targets=(ferrowe_host demo_catalogue)
if $shell; then
    targets+=(zorbel_shell)
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { [ -f build/default/build.ninja ] || cmake --preset default; } >"$log" 2>&1 ||
    ! cmake --build --preset default -j "$(nproc)" --target "${targets[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: the build failed" >&2
    exit 1
fi
rm -f "$log"
trap - EXIT

host=build/default/apps/ferrowe_host
# The demo catalogue by default, and stories installed inside the build tree.
export ZORBEL_CATALOGUE="${ZORBEL_CATALOGUE:-local}"
export ZORBEL_CONTENT_ROOT="${ZORBEL_CONTENT_ROOT:-$PWD/build/default/content}"
demo=(--install demo --play demo)

if [ "$#" -gt 0 ]; then
    # Arguments naming a story, a catalogue action or a catalogue run as given; others adjust the
    # demo's play.
    for arg in "$@"; do
        case "$arg" in
        --root | --root=* | -root | --manifest | --manifest=* | --config | --config=* | -h | --help | -V | \
            --version | --catalogue | --catalogue=* | --list | --install | --install=* | --remove | --remove=* | \
            --play | --play=*)
            exec "$host" "$@"
            ;;
        esac
    done
    exec "$host" "${demo[@]}" "$@"
fi
if $shell; then
    # The shell's window: browse the catalogue, install and play the demo in it.
    exec build/default/apps/zorbel_shell --catalogue "$ZORBEL_CATALOGUE" --content-root "$ZORBEL_CONTENT_ROOT"
fi
echo "No display: playing the demo headless along a scripted look around."
# Frames of an earlier run would mix with this one's.
rm -rf build/default/frames
exec "$host" --list "${demo[@]}" --headless --frames 240 --every 20 -fixedtimestep 33 \
    --motion stories/demo-look-around.motion --output "build/default/frames"
