#!/usr/bin/env bash
# The main job: builds the engine and runs its host program, which plays a story through the
# engine's entry points.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target ferrowe_host
exec build/default/apps/ferrowe_host "$@"
