// The Python module's bulk data on one grown ivy of about 160 000 nodes: getIvyData() as Python
// objects, ivy_arrays() as NumPy arrays, the plug-in's own getIvyData (the host values both start
// from), and that value read the way a script indexes it. An embedded interpreter imports the module
// as a script does; the module loads the plug-in, this program links only the host. Items are
// values: every float, flag and integer of the data (15 per node, 2 per root).
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include "fp.h"
#include "script_engine.h"
#include "values.h"

namespace py = pybind11;

namespace {

long long g_values = 0;

// Four roots on a wall, grown until they branch into about 160 000 nodes.
const char* kGrow = R"(
import sys
sys.path.insert(0, PYTHON_DIR)
import tendrilla
from tendrilla import runtime as rt
ivy = rt.ZB_Ivy
rt.resetMaxFile()
wall = rt.Box(length=20, width=400, height=300, widthsegs=8, heightsegs=8)
ivy.initIvy()
ivy.setClimbNode(wall)
for x in (-150, -50, 50, 150):
    ivy.setSeedNode(rt.Sphere(radius=2, pos=rt.Point3(x, -12, 1)))
ivy.ivysize = 0.3
ivy.branchingprobability = 0.9
tendrilla.srand(1)
for _ in range(1500):
    ivy.grow()
data = ivy.getIvyData()
values = sum(15 * len(r[0]) + 2 for r in data)
)";

void BM_GetIvyDataPython(benchmark::State& state) {
    py::object getIvyData = py::module_::import("tendrilla").attr("runtime").attr("ZB_Ivy").attr("getIvyData");
    for (auto _ : state) benchmark::DoNotOptimize(getIvyData());
    state.SetItemsProcessed(state.iterations() * g_values);
}

void BM_IvyArraysNumPy(benchmark::State& state) {
    py::object ivyArrays = py::module_::import("tendrilla").attr("ivy_arrays");
    for (auto _ : state) benchmark::DoNotOptimize(ivyArrays());
    state.SetItemsProcessed(state.iterations() * g_values);
}

void BM_GetIvyDataHostValues(benchmark::State& state) {
    FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy");
    for (auto _ : state) benchmark::DoNotOptimize(script::call(ivy, "getIvyData", {}));
    state.SetItemsProcessed(state.iterations() * g_values);
}

// What a script that indexes every value of every node pays: each node entry is made on first read.
void BM_GetIvyDataHostValuesIndexed(benchmark::State& state) {
    FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy");
    for (auto _ : state) {
        const FPValue data = script::call(ivy, "getIvyData", {});
        const auto& roots = *static_cast<const Array*>(data.v);
        float sum = 0;
        for (int r = 0; r < roots.size(); ++r) {
            const auto& nodes = *static_cast<const Array*>((*static_cast<const Array*>(roots[r]))[0]);
            for (int i = 0; i < nodes.size(); ++i) {
                const auto& node = *static_cast<const Array*>(nodes[i]);
                for (int f = 0; f < node.size(); ++f)
                    if (node[f]->tag() == ValueTag::Float) sum += static_cast<const Float*>(node[f])->value;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * g_values);
}

} // namespace

BENCHMARK(BM_GetIvyDataHostValues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIvyDataHostValuesIndexed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIvyDataPython)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IvyArraysNumPy)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    py::scoped_interpreter python;
    py::dict scope;
    scope["PYTHON_DIR"] = TENDRILLA_PYTHON_DIR;
    py::exec(kGrow, scope);
    g_values = scope["values"].cast<long long>();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("values", std::to_string(g_values));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
