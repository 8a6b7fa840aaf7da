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
# The installed layout: cmake --install into a temporary prefix, and the .deb unpacked.
tests/app/install_test.sh build

# The Windows x64 form: the host layer, the plug-in (one module per host version) and the C++ tests
# of host, script, model, output and preview, cross-built with mingw-w64 and run under Wine,
# headless, in a Wine prefix inside the build tree.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows -j"$jobs"
ctest --test-dir build-windows --output-on-failure -j"$jobs"
WINEPREFIX="$PWD/build-windows/wine-prefix" wineserver -w || true
# A test program that hung once under Wine and passed when run again leaves its threads' stacks.
for record in build-windows/wine-hangs/*.txt; do
    if [ -f "$record" ]; then
        echo "warning: a Windows test program hung once: $record" >&2
        cat "$record" >&2
    fi
done

# The model's tests (the exact surface queries among them) once more with the surface index's plain
# per-lane form instead of vector lanes: both must give the same bits.
cmake -S . -B build-scalar -DCMAKE_BUILD_TYPE=Release -DTENDRILLA_SIMD=OFF -DTENDRILLA_APP=OFF \
    -DTENDRILLA_BENCH=OFF >/dev/null
cmake --build build-scalar -j"$jobs" --target model_tests
ctest --test-dir build-scalar --output-on-failure -j"$jobs" -L '^model$'

# Every C++ test again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, the
# application's with them: the importer's child process, confined reads, checked writes, hostile
# files and the full disk, through the library and through the command.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENDRILLA_ASAN=ON -DTENDRILLA_APP=ON \
    -DTENDRILLA_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# The browser-driven tests (the three.js readers of every format and sample, the viewer's page) run in
# the Release pass only: under the sanitizers they take many minutes on a small machine.
asan_options=halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
ASAN_OPTIONS=$asan_options:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS=report_objects=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE '^python$' -E '^(app\.RealClients\..*|viewer\.Browser|viewer\.Trial\..*)$'
# The Python tests load the sanitized module into an uninstrumented interpreter: the run time must be
# there first. Without leak checks: the interpreter keeps its objects at exit on purpose.
asan_cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:FILEPATH=//p' build-asan/CMakeCache.txt)
LD_PRELOAD="$("$asan_cxx" -print-file-name=libasan.so) $("$asan_cxx" -print-file-name=libubsan.so)" \
ASAN_OPTIONS=$asan_options:detect_leaks=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -L '^python$'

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
