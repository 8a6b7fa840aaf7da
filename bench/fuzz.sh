#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60).
# Usage: bench/fuzz.sh [SECONDS] [TARGET...]     targets: ivy_calls_fuzz scene_import_fuzz
# The corpus grows in BUILD/corpus/<name>; the kept regression inputs in tests/data/fuzz/<name>
# and the sample files in fuzz/seeds/<name> seed it. A finding is written to BUILD/artifacts/ and makes the script fail.
# BUILD is build-fuzz unless TENDRILLA_FUZZ_BUILD names another directory.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
build=${TENDRILLA_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

mkdir -p "$build"
# Runs of this script may share the build directory: one configures and builds at a time.
exec 9>"$build/.build-lock"
flock 9
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTENDRILLA_FUZZ=ON -DTENDRILLA_APP=ON -DTENDRILLA_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(ivy_calls_fuzz)
    [ -f fuzz/scene_import_fuzz.cpp ] && [ -f app/scene_import.h ] && targets+=(scene_import_fuzz)
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
flock -u 9

mkdir -p "$build/artifacts" "$build/logs"
status=0
for t in "${targets[@]}"; do
    name=${t%_fuzz}
    corpus="$build/corpus/$name"
    mkdir -p "$corpus" "tests/data/fuzz/$name"
    extra=()
    [ -f "fuzz/$name.dict" ] && extra+=(-dict="fuzz/$name.dict")
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
    # The importer's seeds include FBX files of 9 and 15 KB.
    maxlen=4096
    [ "$name" = scene_import ] && maxlen=20000
    echo "== $t for ${secs}s" >&2
    # Two OpenMP workers: growth runs its parallel path without taking the whole machine.
    if ! OMP_NUM_THREADS=2 ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        LSAN_OPTIONS=suppressions="$PWD/fuzz/lsan.supp":print_suppressions=0 \
        "$build/bin/$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -max_len="$maxlen" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$name-" "${extra[@]}" "$corpus" "tests/data/fuzz/$name" ${seeds[@]+"${seeds[@]}"} \
        >"$build/logs/$t.log" 2>&1; then
        status=1
        echo "$t: finding, see $build/logs/$t.log and $build/artifacts/" >&2
    fi
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/logs/$t.log" >&2 || true
done
exit $status
