#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need, when missing.
# Usage: scripts/deps.sh [build|test|view]
set -euo pipefail
need=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libassimp-dev libcli11-dev
      pybind11-dev python3-dev python3 python3-numpy libpng-dev libembree-dev nlohmann-json3-dev libssl-dev
      libcpp-httplib-dev
      libmeshoptimizer-dev)
# The viewer's page loads three.js from npm.
if [ "${1:-build}" = view ]; then
    need+=(nodejs npm)
fi
if [ "${1:-build}" = test ]; then
    need+=(clang libclang-rt-14-dev libomp-dev nodejs npm chromium ffmpeg)
    # The Windows form: the mingw-w64 cross compilers (posix threads) and resource compiler, and
    # Wine to run its tests.
    need+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine)
fi
missing=()
for p in "${need[@]}"; do
    # Node.js from other sources (nodesource) carries npm without Debian's npm package.
    [ "$p" = npm ] && command -v npm >/dev/null 2>&1 && continue
    [ "$p" = nodejs ] && command -v node >/dev/null 2>&1 && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >&2
fi
