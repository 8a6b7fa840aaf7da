// The outputs on roots of 10 000 and 100 000 nodes: the branch mesh, the splines and the older
// leaf builder (the current one is in leaves_bench), and unique node names as the builders ask
// for them. Items are nodes (or leaves, or names): the time per item should stay flat as the
// count grows tenfold.
#include <benchmark/benchmark.h>
#include "host/interface.h"
#include "script/ivy_session.h"
#include "output/outputs.h"
#include "script/imxs_ivy.h"
#include "host/script_engine.h"

namespace {

// n nodes in roots of 100, wavy so that the branch mesh has real bends; every node carries a
// leaf.
IvySession& prepare(int nodes) {
    GetCOREInterface()->ResetScene();
    script::call(GetCOREInterfaceByName("ZB_Ivy"), "initIvy", {});
    IvySession& m = *ivyInterface().model;
    m.boundingSphereRadius = 100.0f;
    m.leafProbability = -1.0f;
    m.leafMultiplier = 1;
    m.roots.clear();
    const int perRoot = 100;
    for (int r = 0; r < nodes / perRoot; ++r) {
        IvyRoot root;
        root.parents = r % 3;
        for (int i = 0; i < perRoot; ++i) {
            GrowthNode g;
            g.position = Point3(static_cast<float>(i), static_cast<float>(r) + 0.3f * std::sin(0.2f * i), 0.1f * std::cos(0.3f * i));
            g.adhesion = Point3(0.0f, 0.0f, -1.0f);
            g.primaryDirection = Point3(1.0f, 0.0f, 0.0f);
            g.length = static_cast<float>(i);
            g.floatLength = static_cast<float>(i % 7);
            root.nodes.push_back(g);
        }
        m.roots.push_back(std::move(root));
    }
    return m;
}

void BM_DrawBranches(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    IvySession& m = prepare(nodes);
    for (auto _ : state) {
        output::drawBranches(m, m, 1);
        state.PauseTiming();
        output::deleteBranches(m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nodes);
}

void BM_DrawSplines(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    IvySession& m = prepare(nodes);
    for (auto _ : state) {
        output::drawSplines(m, m);
        state.PauseTiming();
        output::deleteSplines(m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * nodes);
}

void BM_LeavesOld(benchmark::State& state) {
    const int leaves = static_cast<int>(state.range(0));
    IvySession& m = prepare(leaves);
    for (auto _ : state) {
        output::drawLeafQuads(m, m, 1, 3);
        state.PauseTiming();
        output::deleteLeaves(m, m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * leaves);
}

// n nodes created under one base name, as instance leaves are: each must get a new name.
void BM_UniqueNames(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        GetCOREInterface()->ResetScene();
        state.ResumeTiming();
        Interface* ip = GetCOREInterface();
        for (int i = 0; i < n; ++i) {
            MSTR name("IvyLeaf");
            ip->MakeNameUnique(name);
            INode* node = ip->CreateObjectNode(CreateNewTriObject());
            node->SetName(name);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_DrawBranches)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSplines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeavesOld)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueNames)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
