#!/bin/sh
# Export onto a file system that fills up: for every format, a good file set is written, then the
# same export again with the files unable to grow past 32 KB (RLIMIT_FSIZE, SIGXFSZ ignored; a
# full disk fails the same way with "No space left on device"). The second run must exit non-zero
# with one error line naming a file of the set and the cause, and leave the old set as it was.
# Usage: full_disk.sh TENDRILLA DIR
cmd=$1; dir=$2
fail() { echo "FAIL ($ext): $1"; exit 1; }
snapshot() { (cd "$dir" && ls -a && cat ./* | cksum); }
for ext in obj gltf glb fbx ply dae; do
    rm -rf "$dir"; mkdir -p "$dir"
    "$cmd" grow --iterations 30 --random-seed 1 --out "$dir/set.$ext" >/dev/null 2>&1 || fail "the first export failed"
    before=$(snapshot)
    err=$(sh -c 'trap "" XFSZ; ulimit -f 64; exec "$0" grow --iterations 30 --random-seed 2 --out "$1"' "$cmd" "$dir/set.$ext" 2>&1 >/dev/null </dev/null)
    rc=$?
    [ $rc -ne 0 ] || fail "exit code 0"
    line=$(printf '%s\n' "$err" | grep "cannot write")
    case "$line" in *"cannot write '$dir/set"*"File too large"*) ;; *) fail "stderr: $err" ;; esac
    [ "$(snapshot)" = "$before" ] || fail "the old files changed: $(ls -a "$dir")"
    echo "ok ($ext): $line"
done
