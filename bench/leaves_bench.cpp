// Leaf builds of 10 000 and 100 000 leaves, as instances and as copies merged into one mesh,
// and the deleteLeaves that follows an instance build. Items are leaves, so the report gives
// the time per leaf; it should stay flat as the count grows.
#include <benchmark/benchmark.h>
#include "host/interface.h"
#include "script/ivy_session.h"
#include "output/outputs.h"
#include "script/imxs_ivy.h"
#include "host/script_engine.h"

namespace {

// n leaves: every node of rows of 100 nodes passes the leaf test once.
IvySession& prepare(int leaves) {
    GetCOREInterface()->ResetScene();
    script::call(GetCOREInterfaceByName("ZB_Ivy"), "initIvy", {});
    IvySession& m = *ivyInterface().model;
    m.boundingSphereRadius = 100.0f;
    m.leafProbability = -1.0f;
    m.leafMultiplier = 1;
    m.roots.clear();
    const int perRoot = 100;
    for (int r = 0; r < leaves / perRoot; ++r) {
        IvyRoot root;
        for (int i = 0; i < perRoot; ++i) {
            GrowthNode g;
            g.position = Point3(static_cast<float>(i), static_cast<float>(r), 0.0f);
            g.adhesion = Point3(0.0f, 0.0f, -1.0f);
            g.primaryDirection = Point3(1.0f, 0.0f, 0.0f);
            g.length = static_cast<float>(i);
            root.nodes.push_back(g);
        }
        m.roots.push_back(std::move(root));
    }
    return m;
}

void build(benchmark::State& state, bool instances) {
    const int leaves = static_cast<int>(state.range(0));
    IvySession& m = prepare(leaves);
    m.leavesInstanceMode = instances;
    for (auto _ : state) {
        output::drawLeafObjects(m, m, 1, 3);
        state.PauseTiming();
        if (m.leavesCount != leaves) state.SkipWithError("wrong leaf count");
        output::deleteLeaves(m, m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * leaves);
}

void BM_LeafInstances(benchmark::State& state) { build(state, true); }
void BM_LeafCopies(benchmark::State& state) { build(state, false); }

void BM_DeleteLeafInstances(benchmark::State& state) {
    const int leaves = static_cast<int>(state.range(0));
    IvySession& m = prepare(leaves);
    m.leavesInstanceMode = true;
    for (auto _ : state) {
        state.PauseTiming();
        output::drawLeafObjects(m, m, 1, 1);
        state.ResumeTiming();
        output::deleteLeaves(m, m);
    }
    state.SetItemsProcessed(state.iterations() * leaves);
}

BENCHMARK(BM_LeafInstances)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeafCopies)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteLeafInstances)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
