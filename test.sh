#!/usr/bin/env bash
# Builds Tendrilla and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)
# The pinned npm packages of the end-to-end tests (glTF validator, three.js, playwright-core),
# before the build: it copies three.js next to the command for the viewer's page.
scripts/npm_deps.sh || echo "warning: could not install the npm packages; their tests will be skipped" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Every C++ test again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENDRILLA_ASAN=ON -DTENDRILLA_APP=OFF \
    -DTENDRILLA_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS=report_objects=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The threaded parts (growth, preview, leaves) under ThreadSanitizer. Built with clang and its libomp,
# whose synchronisation TSan understands (GCC's libgomp is not instrumented and reports false races).
# Without Embree: its scene build hands our data to TBB threads through synchronisation TSan cannot
# see; our own index, which the threads do share, is checked here, and Embree's backend under ASan.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTENDRILLA_TSAN=ON -DTENDRILLA_APP=OFF -DTENDRILLA_BENCH=OFF -DTENDRILLA_EMBREE=OFF >/dev/null
tsan_targets=()
for dir in model preview output; do
    compgen -G "tests/$dir/*_test.cpp" >/dev/null && tsan_targets+=("${dir}_tests")
done
if [ ${#tsan_targets[@]} -gt 0 ]; then
    cmake --build build-tsan -j"$jobs" --target "${tsan_targets[@]}"
    # At least four workers, so that parallel loops really run in parallel on small machines.
    OMP_NUM_THREADS=$(( jobs > 4 ? jobs : 4 )) \
    TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1 \
        ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L '^(model|preview|output)$'
fi
