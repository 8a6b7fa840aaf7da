#!/usr/bin/env bash
# Runs the variants side by side in one run and prints the ratios: surface queries (face loop,
# our tree, the Embree backend when built in), grow scaling over threads, output builds per item
# at 10k and 100k, growth memory, and the command end to end on a 1M-triangle sphere.
# Usage: bench/compare.sh [BUILD_DIR] [--quick|--queries]
#   BUILD_DIR defaults to ./build; --quick runs one repetition and skips the command run;
#   --queries runs only the surface queries (three repetitions).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
quick="${2:-}"
bin="$build/bin"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
reps=3
[ "$quick" = --quick ] && reps=1
common=(--benchmark_repetitions=$reps --benchmark_report_aggregates_only=true --benchmark_format=json)

echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
echo "(figures are medians of $reps repetitions; other work on the machine shows in them)"

"$bin/surface_queries_bench" "${common[@]}" --benchmark_min_time=0.3 >"$out/queries.json"
for f in grow grow4 growp outputs leaves; do echo '{"benchmarks":[]}' >"$out/$f.json"; done
if [ "$quick" != --queries ]; then
"$bin/grow_bench" "${common[@]}" --benchmark_min_time=0.5 >"$out/grow.json"
# The same on four processors only (the model then sees four): scaling where the cores are free.
taskset -c 0-3 "$bin/grow_bench" "${common[@]}" --benchmark_min_time=0.5 --benchmark_filter='BM_GrowIndex' >"$out/grow4.json"
# And on every processor with idle workers sleeping instead of spinning at the barrier.
OMP_WAIT_POLICY=passive "$bin/grow_bench" "${common[@]}" --benchmark_min_time=0.5 --benchmark_filter='BM_GrowIndex' >"$out/growp.json"
"$bin/outputs_bench" "${common[@]}" >"$out/outputs.json"
if [ -x "$bin/leaves_bench" ]; then "$bin/leaves_bench" "${common[@]}" >"$out/leaves.json"; fi
fi

command_line=""
if [ -z "$quick" ] && [ -x "$bin/tendrilla" ]; then
    "$bin/surface_queries_bench" --write-sphere 1000000 "$out/sphere1M.obj"
    cores=2
    cpus="0-$((cores - 1))"
    start=$(date +%s.%N)
    if OMP_NUM_THREADS=$cores taskset -c "$cpus" "$bin/tendrilla" grow --climb "$out/sphere1M.obj" \
        --iterations 500 --out "$out/ivy.glb" >"$out/grow.log" 2>&1; then
        end=$(date +%s.%N)
        command_line="$(python3 -c "print(f'{$end - $start:.1f}')")"
    else
        command_line="failed: $(tail -n 3 "$out/grow.log" | tr '\n' ' ')"
    fi
fi

python3 - "$out" "$command_line" <<'PY'
import json, sys, os
out, command = sys.argv[1], sys.argv[2]

def load(name):
    with open(os.path.join(out, name)) as f:
        data = json.load(f)
    res = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b.get("run_name", b["name"]).replace("_median", "")
        res[name] = b
    return res

q = load("queries.json")
meshes = ["suzanne", "teapot", "spot", "stanford-bunny", "sphere1k", "sphere10k", "sphere100k", "sphere1M"]
def rate(b): return b.get("items_per_second", 0.0)

print("\nSurface queries per second on one thread (root step = one adhesion + one collision; tree = our BVH;")
print("emb = the Embree backend, Embree's point query over the same boxes; adh, col = adhesion and collision")
print("alone; cp = the plain closest-point query, on our tree and on Embree's own triangle scene, with the same")
print("face function; ratios are our tree's speed over the other's; differ = steps where the face loop and")
print("tree / embree disagree in any bit)")
print(f"{'mesh':15}{'faces':>9} {'step ref':>9}{'step tree':>10}{'step emb':>9}{'tree/ref':>9}{'tree/emb':>9} "
      f"{'adh tree':>9}{'adh emb':>9}{'cp tree':>9}{'cp emb':>9}{'adh/cp emb':>11}{'cp/cp emb':>10} "
      f"{'col tree':>9}{'col emb':>9} {'build tree ms':>14}{'build emb ms':>13} {'differ':>8}")
def cell(b, w=9):
    return f"{rate(b):{w}.0f}" if b else f"{'-':>{w}}"
def ratio(a, b, w=9):
    return f"{rate(a) / rate(b):{w}.2f}" if a and b else f"{'-':>{w}}"
for m in meshes:
    ref, idx = q.get(f"RootStep/{m}/reference"), q.get(f"RootStep/{m}/index")
    if not ref or not idx:
        continue
    emb = q.get(f"RootStep/{m}/embree")
    adh, cp, cpe = q.get(f"Adhesion/{m}/index"), q.get(f"ClosestPoint/{m}/index"), q.get(f"ClosestPoint/{m}/embree-tri")
    bi, be = q.get(f"Build/{m}/index"), q.get(f"Build/{m}/embree")
    ag = q.get(f"Agreement/{m}/iterations:1") or q.get(f"Agreement/{m}")
    faces = int(idx.get("faces", 0))
    bms = f"{bi['real_time']:14.1f}" if bi else f"{'-':>14}"
    ems = f"{be['real_time']:13.1f}" if be else f"{'-':>13}"
    differ = f"{int(ag['differ'])}/{int(ag['differEmbree'])}" if ag and "differEmbree" in ag else (str(int(ag["differ"])) if ag else "-")
    print(f"{m:15}{faces:9d} {cell(ref)}{cell(idx, 10)}{cell(emb)}{rate(idx) / rate(ref):8.0f}x{ratio(idx, emb)} "
          f"{cell(adh)}{cell(q.get(f'Adhesion/{m}/embree'))}{cell(cp)}{cell(cpe)}{ratio(adh, cpe, 11)}{ratio(cp, cpe, 10)} "
          f"{cell(q.get(f'Collision/{m}/index'))}{cell(q.get(f'Collision/{m}/embree'))} {bms}{ems} {differ:>8}")

def grow_table(g, title, kind="Index"):
    print(f"\ngrow on a 100k-triangle sphere, {title}: iterations per second")
    print(f"{'living roots':>12}{'1 thread':>11}{'all':>11}{'threads':>8}{'speed-up':>9}{'of linear':>10}{'ref 1 thr':>11}{'idx/ref':>9}")
    for n in (1, 100, 1000, 10000):
        one, allt = g.get(f"BM_Grow{kind}1Thread/{n}/real_time"), g.get(f"BM_Grow{kind}AllThreads/{n}/real_time")
        if not one or not allt:
            continue
        r1, ra = one["iterations/s"], allt["iterations/s"]
        th = allt.get("threads", 1)
        ref = g.get(f"BM_GrowReference1Thread/{n}/real_time")
        refs = f"{ref['iterations/s']:11.2f}{r1 / ref['iterations/s']:8.0f}x" if ref else f"{'-':>11}{'-':>9}"
        print(f"{n:12d}{r1:11.1f}{ra:11.1f}{int(th):8d}{ra / r1:9.2f}{ra / r1 / th:10.2f}{refs}")

g = load("grow.json")
if not g:
    sys.exit(0)
grow_table(g, "every processor")
grow_table(g, "every processor, the branching pass walking every node", "Scan")
print("\ngrow with a fixed team (microseconds per call; the crossover is where a team beats one thread)")
print(f"{'living roots':>12}" + "".join(f"{t:>10}" for t in ("1 thread", "2", "4", "8")))
for n in (4, 16, 64, 256, 1024):
    cells = [g.get(f"BM_GrowTeam/roots:{n}/threads:{t}/real_time") for t in (1, 2, 4, 8)]
    if all(cells):
        print(f"{n:12d}" + "".join(f"{c['real_time']:10.1f}" for c in cells))
print("\ngrow beside four background burners (microseconds per call): one thread, the team grow picks")
print(f"{'living roots':>12}{'1 thread':>10}{'picked':>10}{'team':>6}")
for n in (1, 16, 100, 1000):
    one, picked = g.get(f"BM_GrowBusy/roots:{n}/team:0/real_time"), g.get(f"BM_GrowBusy/roots:{n}/team:1/real_time")
    if one and picked:
        print(f"{n:12d}{one['real_time']:10.1f}{picked['real_time']:10.1f}{int(picked.get('threads', 1)):6d}")
grow_table(load("grow4.json"), "four processors")
grow_table(load("growp.json"), "every processor, OMP_WAIT_POLICY=passive")
mem = [b for k, b in g.items() if k.startswith("Memory/")]
if mem:
    b = mem[0]
    print(f"\n1000 roots, 2000 iterations: {int(b['nodes'])} nodes in {int(b['roots'])} roots ({int(b['alive'])} alive), "
          f"{b['bytes/node']:.1f} bytes per node held (a node is {int(b['sizeof(node)'])} bytes), "
          f"heap peak {b['peakMB']:.1f} MB above the start, index {b['indexMB']:.1f} MB, run {b['real_time']:.2f} s")

o = load("outputs.json")
o.update(load("leaves.json"))
print("\nOutputs: time per item (node, leaf or name) at 10k and 100k; flat means linear")
print(f"{'build':28}{'10k us/item':>12}{'100k us/item':>13}{'ratio':>7}")
for name in ("BM_DrawBranches", "BM_DrawSplines", "BM_LeafInstances", "BM_LeafCopies", "BM_LeavesOld", "BM_DeleteLeafInstances", "BM_UniqueNames"):
    a, b = o.get(f"{name}/10000"), o.get(f"{name}/100000")
    if not a or not b:
        continue
    pa, pb = 1e6 / a["items_per_second"], 1e6 / b["items_per_second"]
    print(f"{name[3:]:28}{pa:12.3f}{pb:13.3f}{pb / pa:7.2f}")

if command:
    print(f"\ntendrilla grow on the 1M-triangle sphere, 500 iterations, command defaults, 2 cores: {command} s")
PY
