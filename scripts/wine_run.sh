#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a prefix of its own (WINEPREFIX, or wine-prefix
# in the current folder), made on first use. Used as the cross build's test emulator.
set -euo pipefail
export WINEPREFIX="${WINEPREFIX:-$PWD/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers, no desktop window: the tests need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || command -v wine || true)
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
    echo "wine_run.sh: Wine is not installed (scripts/deps.sh test installs it)" >&2
    exit 127
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Several tests may start at once: one of them makes the prefix.
    exec 9>"$WINEPREFIX.lock"
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
    flock -u 9
fi
exec "$wine" "$@"
