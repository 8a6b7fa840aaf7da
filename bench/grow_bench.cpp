// grow iterations on a noisy sphere of about 100k triangles with 1, 100, 1 000 and 10 000 living
// roots, on one thread and on all, with the index and (for few roots) the face loop; and the
// memory of a 1 000-root, 2 000-iteration run. The team rows fix the team size to find the
// crossover (the work per call at which two or more threads beat one); the busy rows run beside
// a few background burner processes, one thread against the team grow picks itself. Runs with the
// command's wait policy for idle workers unless the environment sets one. The command's defaults, except that roots neither
// die nor branch in the timed runs, so that the count of living roots stays what it says; the
// roots are restarted every 40 iterations (untimed) so that their length stays bounded. The scan
// variants make the branching pass walk every node.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <omp.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <random>
#include <vector>
#include "app/thread_defaults.h"
#include "bench_meshes.h"
#include "crt_rand.h"
#include "interface.h"
#include "model/climb_surface.h"
#include "model/growth_team.h"
#include "model/ivy_model.h"
#include "model/surface_index.h"
#include "script/imxs_ivy.h"
#include "script_engine.h"

namespace {

struct Sphere {
    bench::TriMesh mesh;
    std::shared_ptr<const ClimbSurface> surface;
    float radius;
};

const Sphere& sphere100k() {
    static Sphere s = [] {
        Sphere x;
        x.mesh = bench::noisySphere(bench::sphereDivisions(100000));
        x.surface = ClimbSurface::build(x.mesh.mesh(), Matrix3(TRUE));
        x.radius = x.mesh.radius();
        return x;
    }();
    return s;
}

// A model with the command's defaults on the sphere and `roots` roots resting on its surface.
IvyModel& prepare(bool multiCore) {
    GetCOREInterface()->ResetScene();
    script::call(GetCOREInterfaceByName("ZB_Ivy"), "initIvy", {});
    IvyModel& m = *ivyInterface().model;
    const Sphere& s = sphere100k();
    m.surface = s.surface;
    m.boundingSphereRadius = s.radius;
    m.ivySize = 0.5f;
    m.maxFloatLength = 0.25f;
    m.maxAdhesionDistance = 0.5f;
    m.branchingProbability = 0.75f;
    m.useMultiCore = multiCore;
    return m;
}

void seedRoots(IvyModel& m, int roots) {
    const Sphere& s = sphere100k();
    auto steps = bench::rootSteps(s.mesh, roots, 0.0f, 3);
    m.roots.clear();
    m.roots.reserve(static_cast<size_t>(roots) + 4096);
    for (const auto& st : steps) {
        GrowthNode first;
        first.position = st.p;
        roots::appendRoot(m.roots, first, 0);
    }
}

// scan: a threshold that almost no draw beats, so that the branching pass, on the calling thread,
// walks every node of every root each iteration; otherwise one no draw can beat.
void grow(benchmark::State& state, SurfaceQueryMode mode, bool multiCore, bool scan = false) {
    const int roots = static_cast<int>(state.range(0));
    IvyModel& m = prepare(multiCore);
    // Steady load: nobody dies, nobody branches.
    m.maxFloatLength = 1e30f;
    m.branchingProbability = scan ? 0.99999f : 2.0f;
    setSurfaceQueryMode(mode);
    crt_set_rand_state(1);
    seedRoots(m, roots);
    int sinceSeed = 0;
    for (auto _ : state) {
        if (sinceSeed == 40) {
            state.PauseTiming();
            seedRoots(m, roots);
            sinceSeed = 0;
            state.ResumeTiming();
        }
        m.grow();
        ++sinceSeed;
    }
    setSurfaceQueryMode(SurfaceQueryMode::Index);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * roots);
    state.counters["threads"] = growth_team::lastTeam();
    state.counters["iterations/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

size_t heapInUse() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Growth with the command's defaults (roots die and branch) from 1 000 roots for 2 000
// iterations: the bytes held per growth node and the peak of the heap during the run.
void memory(benchmark::State& state) {
    for (auto _ : state) {
        IvyModel& m = prepare(true);
        crt_set_rand_state(1);
        seedRoots(m, 1000);
        m.roots.shrink_to_fit();
        malloc_trim(0);
        const size_t before = heapInUse();
        size_t peak = before;
        for (int i = 0; i < 2000; ++i) {
            m.grow();
            if (i % 20 == 0) peak = std::max(peak, heapInUse());
        }
        peak = std::max(peak, heapInUse());
        size_t nodes = 0, held = m.roots.capacity() * sizeof(IvyRoot);
        int alive = 0;
        for (const IvyRoot& r : m.roots) {
            nodes += r.nodes.size();
            held += r.nodes.capacity() * sizeof(GrowthNode);
            alive += r.alive;
        }
        state.counters["roots"] = static_cast<double>(m.roots.size());
        state.counters["alive"] = alive;
        state.counters["nodes"] = static_cast<double>(nodes);
        state.counters["bytes/node"] = static_cast<double>(held) / static_cast<double>(nodes);
        state.counters["sizeof(node)"] = sizeof(GrowthNode);
        state.counters["peakMB"] = static_cast<double>(peak - before) / 1e6;
        state.counters["indexMB"] = static_cast<double>(sphere100k().surface->index->stats().bytes) / 1e6;
    }
}

void BM_GrowIndex1Thread(benchmark::State& s) { grow(s, SurfaceQueryMode::Index, false); }
void BM_GrowIndexAllThreads(benchmark::State& s) { grow(s, SurfaceQueryMode::Index, true); }
void BM_GrowScan1Thread(benchmark::State& s) { grow(s, SurfaceQueryMode::Index, false, true); }
void BM_GrowScanAllThreads(benchmark::State& s) { grow(s, SurfaceQueryMode::Index, true, true); }
void BM_GrowReference1Thread(benchmark::State& s) { grow(s, SurfaceQueryMode::Reference, false); }
void BM_GrowReferenceAllThreads(benchmark::State& s) { grow(s, SurfaceQueryMode::Reference, true); }

// A fixed team of state.range(1) threads on state.range(0) living roots. The one-thread time of
// a row is its work per call: the crossover is the least such work at which a team is faster.
void BM_GrowTeam(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(1));
    const int saved = omp_get_max_threads();
    const double savedWork = growth_team::minWorkPerThread();
    omp_set_num_threads(threads);
    growth_team::setMinWorkPerThread(0.0);
    grow(state, SurfaceQueryMode::Index, threads > 1);
    growth_team::setMinWorkPerThread(savedWork);
    omp_set_num_threads(saved);
}

// Processes that each use about a fifth of a core in short bursts, as unrelated work on a
// desktop does; ended when the run ends.
class Burners {
public:
    explicit Burners(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                for (;;) {
                    timespec t0, t;
                    clock_gettime(CLOCK_MONOTONIC, &t0);
                    do clock_gettime(CLOCK_MONOTONIC, &t);
                    while ((t.tv_sec - t0.tv_sec) * 1000000000L + (t.tv_nsec - t0.tv_nsec) < 2000000L);
                    usleep(8000);
                }
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Burners() {
        for (pid_t p : pids_) kill(p, SIGKILL);
        for (pid_t p : pids_) waitpid(p, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

// Beside four burners: range(1) 0 grows on one thread, 1 lets grow size its team.
void BM_GrowBusy(benchmark::State& state) {
    Burners burners(4);
    grow(state, SurfaceQueryMode::Index, state.range(1) != 0);
}

BENCHMARK(BM_GrowTeam)
    ->ArgsProduct({{4, 16, 64, 256, 1024}, {1, 2, 4, 8}})
    ->ArgNames({"roots", "threads"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_GrowBusy)
    ->ArgsProduct({{1, 16, 100, 1000}, {0, 1}})
    ->ArgNames({"roots", "team"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_GrowIndex1Thread)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowIndexAllThreads)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowScan1Thread)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowScanAllThreads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowReference1Thread)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrowReferenceAllThreads)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(memory)->Name("Memory/1000roots/2000iterations")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The OpenMP run time reads its wait policy when it is loaded, before main: set the command's
    // and start again.
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT")) {
        setThreadWaitDefaults();
        execv("/proc/self/exe", argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
