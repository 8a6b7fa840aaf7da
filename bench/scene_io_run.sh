#!/usr/bin/env bash
# Whole runs of the command on the 1.11M-triangle bunny (scene_io_bench --write-ply), 500
# iterations on two processors, written as GLB and as OBJ: min and median of each phase of the
# summary, the wall time and the peak memory. Other work on the machine shows in the figures.
# Usage: bench/scene_io_run.sh [BUILD_DIR] [RUNS] [CPUS]   (defaults ./build, 5, 0,1)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-5}"
cpus="${3:-0,1}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$build/bin/scene_io_bench" --write-ply "$out/bunny_1m.ply"
for fmt in glb obj; do
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s.%N)
        OMP_NUM_THREADS=2 taskset -c "$cpus" "$build/bin/tendrilla" grow --climb "$out/bunny_1m.ply" --iterations 500 \
            --out "$out/ivy.$fmt" >"$out/run.log" 2>&1
        end=$(date +%s.%N)
        echo "$fmt wall $(python3 -c "print($end - $start)") $(grep -E '^time|^memory peak' "$out/run.log" | tr '\n' ' ')"
    done
done >"$out/all.txt"
python3 - "$out/all.txt" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    fmt = line.split()[0]
    vals = {"wall": float(line.split()[2])}
    for name, secs in re.findall(r"(\w+) ([0-9.]+)s", line):
        vals[name] = float(secs)
    m = re.search(r"memory peak ([0-9.]+) (\w+)", line)
    if m: vals["peak " + m.group(2)] = float(m.group(1))
    rows.setdefault(fmt, []).append(vals)
for fmt, runs in rows.items():
    print(f"{fmt}: {len(runs)} runs (min / median)")
    for key in runs[0]:
        xs = [r[key] for r in runs if key in r]
        print(f"  {key:12s} {min(xs):8.2f} {statistics.median(xs):8.2f}")
PY
