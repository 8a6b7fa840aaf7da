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
# A program that has not ended after TENDRILLA_WINE_HANG_SECONDS (default 240; the longest test
# program takes seconds) gets the stacks of its threads written to wine-hangs/ beside the prefix
# and to stderr, and is stopped. It is then run once more: a hang that comes back fails the test,
# one that does not is kept on record (test.sh prints the records after the Windows tests).
# Why: the cross build's OpenMP (libgomp's POSIX barriers over winpthreads' semaphores) locks up
# under Wine now and then (one run of the model tests in 50 to 300 here, on a loaded machine), with
# every thread waiting in a team barrier and no thread of ours running; the host's own build
# uses its compiler's OpenMP.
hang_seconds="${TENDRILLA_WINE_HANG_SECONDS:-240}"
if [ "$hang_seconds" = 0 ]; then exec "$wine" "$@"; fi
records="$(dirname "$WINEPREFIX")/wine-hangs"
program=$(basename "$1")

stacks() {
    # Every thread's stack of each Windows process of that name (one, unless several runs share
    # the prefix).
    local wpid
    for wpid in $("$wine" winedbg --command "info process" 2>/dev/null |
        awk -v exe="'$program'" '$NF == exe { sub(/^=/, "", $1); print "0x" $1 }'); do
        timeout 120 "$wine" winedbg --command "bt all" "$wpid" 2>&1 |
            awk -v pid="${wpid#0x}" 'function bare(x) { x = tolower(x); sub(/^0+/, "", x); return x }
                /^Backtracing for thread/ { keep = bare($7) == bare(pid) }
                keep' || true
    done
}

run_once() {
    "$wine" "$@" &
    local child=$! waited=0
    while kill -0 "$child" 2>/dev/null; do
        if [ "$waited" -ge "$hang_seconds" ]; then
            mkdir -p "$records"
            local record
            record="$records/$program-$(date +%Y%m%d-%H%M%S)-$$.txt"
            { echo "$program $* did not end after $hang_seconds s; its threads:"; stacks; } >"$record" 2>&1
            echo "wine_run.sh: $program hung; stacks in $record" >&2
            cat "$record" >&2
            kill -KILL "$child" 2>/dev/null || true
            wait "$child" 2>/dev/null || true
            return 124
        fi
        sleep 1
        waited=$((waited + 1))
    done
    wait "$child"
}

status=0
run_once "$@" || status=$?
if [ "$status" = 124 ]; then
    echo "wine_run.sh: running $program once more" >&2
    status=0
    run_once "$@" || status=$?
fi
exit "$status"
