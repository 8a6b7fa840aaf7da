#!/usr/bin/env bash
# Builds Tendrilla in Release and runs the `tendrilla` command with the given arguments, in the
# folder it was called from (relative paths are the caller's). With none, runs the main job: ivy on
# the built-in garden wall, written to out/ivy.glb and out/ivy.png.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
(
    cd "$here"
    if [ "${1:-}" = view ]; then
        # The viewer's page needs three.js (npm) before the build copies it next to the command.
        scripts/deps.sh view
        scripts/npm_deps.sh
    else
        scripts/deps.sh build
    fi
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j"$(nproc)" >/dev/null
)
if [ $# -eq 0 ]; then
    mkdir -p out
    set -- grow --out out/ivy.glb --render out/ivy.png
fi
exec "$here/build/bin/tendrilla" "$@"
