#!/bin/sh
# Interrupts of the command, each case run without a terminal (the keep question answers keep,
# the cancel question yes). The signal is sent once the phase's progress line is on stdout.
# Usage: interrupt_test.sh CASE COMMAND OUTDIR
case_=$1; cmd=$2; dir=$3
# The long runs here are cut short by signals, not by the memory budget.
TENDRILLA_MEMORY_BUDGET=1000000T; export TENDRILLA_MEMORY_BUDGET
rm -rf "$dir"; mkdir -p "$dir"
err=$dir/stderr; out=$dir/stdout
fail() { echo "FAIL ($case_): $1"; echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"; exit 1; }
# Starts the command in the background and waits until stdout shows the given line.
start() {
    wait_for=$1; shift
    "$cmd" "$@" >"$out" 2>"$err" </dev/null &
    pid=$!
    while ! grep -q "$wait_for" "$out" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || fail "ended before '$wait_for'"
        sleep 0.05
    done
}
finish() { wait "$pid"; rc=$?; }
no_files() {
    [ ! -e "$dir/ivy.glb" ] || fail "ivy.glb was left behind"
    ls -a "$dir" | grep -q '\.tmp-' && fail "a staging folder was left behind"
    return 0
}
# Growth that outlasts the test: what grew in a fraction of a second takes a while to build and write.
heavy="--iterations 1000000 --leaves none --out $dir/ivy.glb"
case $case_ in
grow_keep) # one interrupt: growth stops, what grew is written, the run says so and is not a success
    # Growth that outlasts the signal's way here (5000 iterations grow in a few tenths of a second).
    start "Growing 1/3" grow $heavy
    kill -INT "$pid"; finish
    [ "$rc" -eq 3 ] || fail "exit $rc, wanted 3"
    [ -s "$dir/ivy.glb" ] || fail "nothing written"
    grep -q "stopped by an interrupt at iteration" "$out" || fail "the summary does not say the growth was cut short"
    ;;
grow_quit_int|grow_quit_term) # a second signal quits at once, leaving nothing
    sig=INT; [ "$case_" = grow_quit_term ] && sig=TERM
    start "Growing 1/3" grow $heavy
    sleep 0.3
    kill -$sig "$pid"
    # The second once the first was taken (two pending signals of one kind are one).
    while ! grep -q "interrupt again to quit" "$out"; do
        kill -0 "$pid" 2>/dev/null || fail "ended before asking to interrupt again"
        sleep 0.05
    done
    kill -$sig "$pid"; finish
    [ "$rc" -eq 130 ] || fail "exit $rc, wanted 130"
    no_files
    ;;
export_quit) # outside growth and leaf builds the first interrupt quits, and the staging folder goes
    start "Writing" grow --set leafmultiplier=12 --set leafprobability=0 --iterations 120 --out "$dir/ivy.glb"
    kill -INT "$pid"; finish
    [ "$rc" -eq 130 ] || fail "exit $rc, wanted 130"
    no_files
    ;;
render_quit) # during the picture too: no picture, no staging folder (the scene file is in place by then)
    start "Rendering" grow --iterations 60 --leaves none --out "$dir/ivy.glb" --render "$dir/ivy.png" --render-size 4000x3000
    kill -INT "$pid"; finish
    [ "$rc" -eq 130 ] || fail "exit $rc, wanted 130"
    [ ! -e "$dir/ivy.png" ] || fail "ivy.png was left behind"
    ls -a "$dir" | grep -q '\.tmp-' && fail "a staging folder was left behind"
    ;;
leaves_cancel_once) # a cancelled leaf build cuts only its own seed's leaves
    start "Creating Leaves" grow --set leafmultiplier=12 --set leafprobability=0 --out "$dir/ivy.glb"
    kill -INT "$pid"; finish
    [ "$rc" -eq 3 ] || fail "exit $rc, wanted 3 (leaves cut short, nobody chose to keep them)"
    grep -q "leaf build of seed 1 was cancelled" "$out" || fail "the summary does not say the leaves were cut short"
    per=$(sed -n 's/^leaves per seed //p' "$out")
    s2=$(echo "$per" | cut -d, -f2 | tr -d ' '); s3=$(echo "$per" | cut -d, -f3 | tr -d ' ')
    [ "${s2:-0}" -gt 1000 ] && [ "${s3:-0}" -gt 1000 ] || fail "later seeds lost their leaves: $per"
    ;;
*) fail "unknown case" ;;
esac
echo "ok: $case_"
