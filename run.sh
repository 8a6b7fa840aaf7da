#!/usr/bin/env bash
# Builds Tendrilla in Release and runs the `tendrilla` command with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec build/bin/tendrilla "$@"
