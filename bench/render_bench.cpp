// The main job's picture: the ivy grown on the built-in garden wall (as `tendrilla grow` with no
// arguments grows it, from a fixed random seed), rendered at 1280x960 on one and on two threads.
#include <benchmark/benchmark.h>
#include "app/grow_command.h"
#include "app/ivy_driver.h"
#include "app/ivy_materials.h"
#include "app/plugin_host.h"
#include "app/ray_renderer.h"
#include "app/render_geometry.h"
#include "app/render_view.h"
#include "host/interface.h"

namespace {

const RenderGeometry& mainJob() {
    static const RenderGeometry geo = [] {
        static PluginLoader loader;
        FPInterface* ivy = loadIvyPlugin(loader, TENDRILLA_BINARY_DIR "/plugins");
        GetCOREInterface()->ResetScene();
        GrowOptions o;
        o.randomSeed = 1;
        runGrow(o, IvyDriver(ivy));
        dressIvyNodes();
        return gatherRenderGeometry(0);
    }();
    return geo;
}

void BM_RenderMainJob(benchmark::State& state) {
    const RenderGeometry& geo = mainJob();
    const Shot shot = frameShot(geo, View::Default, 0.0f, 1280, 960);
    RenderSettings settings;
    settings.threads = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(renderImage(geo, shot, settings));
    state.counters["triangles"] = static_cast<double>(geo.triangles());
}

} // namespace

BENCHMARK(BM_RenderMainJob)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
