#!/bin/sh
# Reproducible runs and recipes, end to end: a seeded run writes the same bytes on one thread, two,
# two pinned cores and all; a recipe replays its run, --more and --back give what an uninterrupted
# run of that length gives; bad recipes fail with one line and write nothing.
# Usage: reproducible_runs.sh TENDRILLA EXPECT_ERROR_SH WORK_DIR
set -u
cmd=$1; expect=$2; work=$3
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
fails=0; passes=0
check() { # name, then a command that must succeed
    name=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAIL: $name"; fails=$((fails + 1)); fi
}
grow() { "$cmd" grow "$@" </dev/null >>log.txt 2>&1; }

# A wall of a few quads, with its foot on z = 0.
cat >wall.obj <<'OBJ'
v -40 0 0
v 40 0 0
v 40 0 60
v -40 0 60
v -40 8 0
v 40 8 0
v 40 8 60
v -40 8 60
f 1 2 3
f 1 3 4
f 5 7 6
f 5 8 7
f 1 4 8
f 1 8 5
f 2 6 7
f 2 7 3
OBJ

# The garden wall with every thread the limit allows on any work (it would take one or two).
export TENDRILLA_GROWTH_MIN_WORK_NS=0
wall="--random-seed 11 --iterations 150"
check "one thread" env OMP_NUM_THREADS=1 "$cmd" grow $wall --out t1.glb --leaves instance >>log.txt 2>&1
check "two threads" env OMP_NUM_THREADS=2 "$cmd" grow $wall --out t2.glb --leaves instance >>log.txt 2>&1
check "all threads" grow $wall --out tall.glb --leaves instance
check "copy leaves, one thread" env OMP_NUM_THREADS=1 "$cmd" grow $wall --out c1.glb --leaves copy >>log.txt 2>&1
check "copy leaves, all threads" grow $wall --out call.glb --leaves copy
check "two threads same bytes" cmp -s t1.glb t2.glb
check "all threads same bytes" cmp -s t1.glb tall.glb
check "copy leaves same bytes" cmp -s c1.glb call.glb
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    check "pinned" taskset -c 0,1 "$cmd" grow $wall --out pinned.glb --leaves instance >>log.txt 2>&1
    check "pinned same bytes" cmp -s t1.glb pinned.glb
fi
unset TENDRILLA_GROWTH_MIN_WORK_NS
# Without a random seed the leaf rotations differ from run to run.
check "unseeded a" grow --iterations 60 --out u1.glb
check "unseeded b" grow --iterations 60 --out u2.glb
check "unseeded runs differ" sh -c '! cmp -s u1.glb u2.glb'

# Recipes on a climb file of their own, the recipe in another folder than the climb file.
mkdir -p recipes
base="--climb wall.obj --seed -30,-1,1 --set ivysize=2 --set branchingprobability=0.5"
check "plain 60" grow $base --iterations 60 --random-seed 5 --out plain60.glb
check "plain 80" grow $base --iterations 80 --random-seed 5 --out plain80.glb
check "plain 45" grow $base --iterations 45 --random-seed 5 --out plain45.glb
check "save recipe" grow $base --iterations 60 --random-seed 5 --out saved.glb --save-recipe recipes/r.json
check "saved run is the plain run" cmp -s plain60.glb saved.glb
check "replay" sh -c "cd recipes && '$cmd' grow --recipe r.json --out ../replay.glb >>../log.txt 2>&1"
check "replay same bytes" cmp -s plain60.glb replay.glb
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    check "recipe on two pinned cores" env TENDRILLA_GROWTH_MIN_WORK_NS=0 taskset -c 0,1 "$cmd" grow --recipe recipes/r.json --out pinned_recipe.glb >>log.txt 2>&1
    check "recipe on all cores" env TENDRILLA_GROWTH_MIN_WORK_NS=0 "$cmd" grow --recipe recipes/r.json --out all_recipe.glb >>log.txt 2>&1
    check "pinned recipe same bytes" cmp -s plain60.glb pinned_recipe.glb
    check "all-core recipe same bytes" cmp -s plain60.glb all_recipe.glb
fi
check "more" grow --recipe recipes/r.json --more 20 --out more.glb --save-recipe recipes/r80.json
check "more is one longer run" cmp -s plain80.glb more.glb
check "back" grow --recipe recipes/r80.json --back 35 --out back.glb
check "back is a shorter run" cmp -s plain45.glb back.glb
# Three seeds on the built-in wall: each grows further, as in one longer run.
check "wall 50" grow --random-seed 3 --iterations 50 --out wall50.glb --save-recipe recipes/wall.json
check "wall 70" grow --random-seed 3 --iterations 70 --out wall70.glb
check "wall more" grow --recipe recipes/wall.json --more 20 --out wallmore.glb
check "wall more is one longer run" cmp -s wall70.glb wallmore.glb
# A run without --random-seed gets one chosen and recorded.
check "save unseeded" grow $base --iterations 30 --out free.glb --save-recipe recipes/free.json
check "replay unseeded" grow --recipe recipes/free.json --out free2.glb
check "unseeded recipe replays" cmp -s free.glb free2.glb

# Bad recipes: one line, non-zero exit, neither output nor recipe written.
bad() { # name, expected text, recipe file
    check "$1" sh "$expect" "$2" "$work/bad.glb" "$cmd" grow --recipe "$3" --out "$work/bad.glb" --save-recipe "$work/bad.json"
    [ -e bad.json ] && { echo "FAIL: $1 wrote a recipe"; fails=$((fails + 1)); rm -f bad.json; }
}
sed 's/"version": 1/"version": 2/' recipes/r.json >recipes/future.json
head -c 200 recipes/r.json >recipes/cut.json
grep -v '"random_seed"' recipes/r.json >recipes/noseed.json
sed 's/"iterations": 60/"iterations": "sixty"/' recipes/r.json >recipes/wrongtype.json
echo '{"format": "something else", "version": 1}' >recipes/other.json
python3 - recipes/r.json recipes/farseed.json <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
r["seeds"][0][0] = 1e39
json.dump(r, open(sys.argv[2], "w"))
PY
bad "seed beyond float" "finite float values" recipes/farseed.json
bad "future version" "newer than this tendrilla reads" recipes/future.json
bad "malformed" "not valid JSON" recipes/cut.json
bad "missing field" "no 'random_seed'" recipes/noseed.json
bad "wrong type" "'iterations' must be a whole number" recipes/wrongtype.json
bad "not a recipe" "not a tendrilla recipe" recipes/other.json
bad "no such recipe" "cannot be read" recipes/nothing.json
check "back past the start" sh "$expect" "goes past the start" "$work/bad.glb" "$cmd" grow --recipe recipes/r.json --back 61 --out "$work/bad.glb"
check "more past the limit" sh "$expect" "more than 100000000 iterations" "$work/bad.glb" "$cmd" grow --recipe recipes/r.json --more 2147483647 --out "$work/bad.glb"
check "more without recipe" sh "$expect" "give --recipe FILE" "$work/bad.glb" "$cmd" grow --more 3 --out "$work/bad.glb"
check "recipe with --set" sh "$expect" "the recipe fixes the growth" "$work/bad.glb" "$cmd" grow --recipe recipes/r.json --set ivysize=3 --out "$work/bad.glb"
echo "# changed" >>wall.obj
bad "changed climb file" "has changed since the recipe was written" recipes/r.json

echo "reproducible runs: $passes passed, $fails failed"
[ "$fails" -eq 0 ]
