#!/usr/bin/env bash
# Installs the pinned npm packages (package-lock.json) into node_modules/ when they are missing or
# older than the lock file. Nothing is fetched at run time.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --silent --no-audit --no-fund >/dev/null
fi
