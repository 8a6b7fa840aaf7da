// In-growth adhesion and collision, the face loop against the index (our tree, and Embree over the
// same boxes when built in), on the test meshes and on noisy spheres of about 1k to 1M triangles,
// with root steps as the command's defaults make them (adhesion radius 0.5 and step 0.00635 of the
// bounding radius). Items are root steps or queries. With Embree available, also the adhesion
// evaluation on Embree's own triangle boxes (not exact) and its closest-point query, as bounds on
// what Embree can give. Also the build at capture.
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <memory>
#include "bench_meshes.h"
#include "model/climb_surface.h"
#include "model/surface_index.h"
#include "model/surface_queries.h"
#ifdef TENDRILLA_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

// Both figures are fractions of the mesh's radius and become lengths when multiplied by
// Loaded::radius. A mesh of radius 200 gets an adhesion distance of 100 and a step of 1.27.
constexpr float kAdhesion = 0.5f;   // command default, times the radius
constexpr float kStep = 0.00635f;   // 0.0127 x the command's ivy size 0.5, times the radius

// If the mesh came back empty, embreeSurface stays null, radius stays 0 and steps stays empty, so
// callers must go through missing() before they use them.
struct Loaded {
    bench::TriMesh mesh;
    std::shared_ptr<const Mesh> host; // as a capture keeps it: the surfaces read its faces in place
    std::shared_ptr<const ClimbSurface> surface;
    std::shared_ptr<const ClimbSurface> embreeSurface; // the same, its index on Embree
    float radius = 0;
    std::vector<bench::Step> steps;
};

// A name starting with "sphere" carries a triangle count, and any other name is an OBJ file in the
// data directory. For "sphere10k", atoi stops at the letter and gives 10, and the suffix makes it
// 10000; "sphere1M" gives 1000000.
bench::TriMesh source(const std::string& name) {
    if (name.rfind("sphere", 0) == 0) {
        int n = std::atoi(name.c_str() + 6);
        if (name.back() == 'k') n *= 1000;
        if (name.back() == 'M') n *= 1000000;
        return bench::noisySphere(bench::sphereDivisions(n));
    }
    return bench::readObj(bench::dataDir() + "/" + name + ".obj");
}

// Each mesh is prepared on first request and kept until the program ends, so the returned
// reference stays valid while other names are added. The benchmarks call this before their timing
// loop, which keeps loading and capture out of the figures. The query mode is put back to what it
// was on both ways out.
Loaded& loaded(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Loaded>> cache;
    auto& slot = cache[name];
    if (!slot) {
        slot = std::make_unique<Loaded>();
        slot->mesh = source(name);
        // "index" is our tree here whatever the default mode would pick for the mesh.
        const SurfaceQueryMode before = surfaceQueryMode();
        // ClimbSurface::build takes no backend argument: the global mode in force during the call
        // decides which index the surface gets, so the mode has to be set before each of the two
        // builds.
        setSurfaceQueryMode(SurfaceQueryMode::Index);
        slot->host = std::make_shared<const Mesh>(slot->mesh.mesh());
        slot->surface = ClimbSurface::build(slot->host, Matrix3(TRUE));
        if (slot->mesh.faces.empty()) {
            setSurfaceQueryMode(before);
            return *slot; // a test mesh not found: its benchmarks skip
        }
        setSurfaceQueryMode(SurfaceQueryMode::Embree);
        slot->embreeSurface = ClimbSurface::build(slot->host, Matrix3(TRUE));
        setSurfaceQueryMode(before);
        slot->radius = slot->mesh.radius();
        // The count of 4096 is tied to the mask 4095 in the query loops, which index steps without
        // a bounds check. Change both together, and keep the count a power of two.
        slot->steps = bench::rootSteps(slot->mesh, 4096, kStep * slot->radius);
    }
    return *slot;
}

// Returning true means the benchmark is already marked as skipped, and the caller has to return at
// once.
bool missing(benchmark::State& state, const Loaded& l) {
    if (!l.mesh.faces.empty()) return false;
    state.SkipWithError("mesh not found (set TENDRILLA_DATA)");
    return true;
}

// kRootStep does both queries: queries() leaves out adhesion for kCollisionOnly and collision for
// kAdhesionOnly.
enum Work { kRootStep, kAdhesionOnly, kCollisionOnly };

// Reference and Index run on the same surface and differ by the global mode alone, while Embree
// also needs the surface whose index was built for it. The mode is set once before the loop, and
// Index is left in force at the end.
void queries(benchmark::State& state, const std::string& name, SurfaceQueryMode mode, Work work) {
    Loaded& l = loaded(name);
    if (missing(state, l)) return;
    setSurfaceQueryMode(mode);
    const ClimbSurface* surf = (mode == SurfaceQueryMode::Embree ? l.embreeSurface : l.surface).get();
    const float d = kAdhesion * l.radius;
    size_t i = 0, climbing = 0;
    float sum = 0;
    for (auto _ : state) {
        // The mask wraps the counter, so iteration 4096 starts again at step 0 and long runs
        // repeat the same sequence of queries.
        const bench::Step& s = l.steps[i++ & 4095];
        if (work != kCollisionOnly) {
            Point3 a = surfaceAdhesion(surf, s.p, d);
            sum += a.x;
        }
        if (work != kAdhesionOnly) {
            // surfaceCollision can change the end point it is given, so it gets a copy and the
            // cached step stays the same for later iterations and benchmarks.
            Point3 e = s.e;
            climbing += surfaceCollision(surf, s.p, e);
            sum += e.x;
        }
    }
    // Using the sum after the loop keeps the compiler from dropping the queries as work without a
    // result.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["faces"] = static_cast<double>(l.mesh.faces.size());
    setSurfaceQueryMode(SurfaceQueryMode::Index);
}

// The two searches on the first steps, compared bit for bit: the figures are only worth
// comparing if this is 0.
void agreement(benchmark::State& state, const std::string& name) {
    Loaded& l = loaded(name);
    if (missing(state, l)) return;
    const float d = kAdhesion * l.radius;
    // The reference pass loops over the faces for every step, so meshes above 200000 faces are
    // checked on 64 steps instead of 512.
    const size_t n = l.mesh.faces.size() > 200000 ? 64 : 512;
    // This asks the index what it was really built on, so without an Embree index the third pass
    // and its counter are left out.
    const bool embree = l.embreeSurface->index->backend() == SurfaceIndex::Backend::Embree;
    size_t differ = 0, differEmbree = 0, pulled = 0, crossed = 0;
    for (auto _ : state) {
        // Starting from zero in each iteration makes the counters describe one pass over the n
        // steps, however many iterations run.
        differ = differEmbree = pulled = crossed = 0;
        for (size_t i = 0; i < n; ++i) {
            const bench::Step& s = l.steps[i];
            // Slot 0 holds the face loop's answer, slot 1 our tree's and slot 2 Embree's. Each
            // search gets its own copy of the end point, so none starts from a point another has
            // moved.
            Point3 a[3], e[3] = {s.e, s.e, s.e};
            bool c[3];
            for (int m = 0; m < (embree ? 3 : 2); ++m) {
                // Both index passes run in Index mode; what sets the third apart is the surface,
                // whose index has the other backend.
                setSurfaceQueryMode(m ? SurfaceQueryMode::Index : SurfaceQueryMode::Reference);
                const ClimbSurface* surf = (m == 2 ? l.embreeSurface : l.surface).get();
                a[m] = surfaceAdhesion(surf, s.p, d);
                c[m] = surfaceCollision(surf, s.p, e[m]);
            }
            auto differs = [&](int m) {
                // memcmp is stricter than ==: 0.0 and -0.0 count as different here, while a NaN
                // equals another with the same bits.
                return std::memcmp(&a[0], &a[m], sizeof(Point3)) != 0 || std::memcmp(&e[0], &e[m], sizeof(Point3)) != 0 ||
                       c[0] != c[m];
            };
            differ += differs(1);
            // The && matters: without Embree, slot 2 was never filled and must not be compared.
            differEmbree += embree && differs(2);
            // pulled and crossed count the steps where the face loop found adhesion or a
            // collision. They show how much the sample exercises; with both at 0, a differ of 0
            // would prove little.
            pulled += a[0] != Point3(0, 0, 0);
            crossed += c[0];
        }
    }
    setSurfaceQueryMode(SurfaceQueryMode::Index);
    state.counters["steps"] = static_cast<double>(n);
    state.counters["differ"] = static_cast<double>(differ);
    if (embree) state.counters["differEmbree"] = static_cast<double>(differEmbree);
    state.counters["pulled"] = static_cast<double>(pulled);
    state.counters["crossed"] = static_cast<double>(crossed);
}

// The plain closest-point query on our tree, with the same face function as Embree's below: the
// two structures compared on the same question.
void closest(benchmark::State& state, const std::string& name) {
    Loaded& l = loaded(name);
    if (missing(state, l)) return;
    const SurfaceIndex& index = *l.surface->index;
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        const bench::Step& s = l.steps[i++ & 4095];
        Point3 q = s.p;
        // The infinite radius puts no limit on the search, so every query has to find its nearest
        // face.
        index.closestPoint(s.p, INFINITY, q);
        sum += q.x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// This times the index alone, from vertices and faces the surface already holds. Each index is
// freed at the end of its iteration, so its destruction is timed too. Items are faces, unlike in
// the query benchmarks.
void build(benchmark::State& state, const std::string& name, SurfaceIndex::Backend backend) {
    Loaded& l = loaded(name);
    if (missing(state, l)) return;
    for (auto _ : state) {
        auto idx = SurfaceIndex::build(l.surface->worldVerts(), l.surface->faces, backend);
        benchmark::DoNotOptimize(idx.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * l.mesh.faces.size()));
    if (backend != SurfaceIndex::Backend::Tree) return; // Embree's memory is its own
    // The statistics come from the cached surface's index, which loaded() built as our tree, and
    // not from the indexes made in the loop.
    auto st = l.surface->index->stats();
    state.counters["faces"] = static_cast<double>(st.faces);
    state.counters["always"] = static_cast<double>(st.alwaysTested);
    state.counters["depth"] = st.depth;
    state.counters["nodes"] = static_cast<double>(st.nodes);
    state.counters["leaves"] = static_cast<double>(st.leaves);
    state.counters["MB"] = static_cast<double>(st.bytes) / 1e6;
}

#ifdef TENDRILLA_HAVE_EMBREE
// Embree over the same faces: its own triangle boxes, the same face evaluation in the point-query
// callback, the radius shrunk after every improvement (with a margin for the inside test).
struct EmbreeScene {
    // tris runs parallel to the primitives of the scene: entry k is the triangle that Embree
    // reports as primID k, which is how the callbacks find their face.
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<SurfaceIndex::Tri> tris;
};

// The scene is built once per mesh and reused. Callers must have passed missing() first, since the
// surface's vertices are read without a check.
EmbreeScene& embree(const std::string& name) {
    static std::map<std::string, std::unique_ptr<EmbreeScene>> cache;
    auto& slot = cache[name];
    if (slot) return *slot;
    slot = std::make_unique<EmbreeScene>();
    Loaded& l = loaded(name);
    EmbreeScene& e = *slot;
    e.device = rtcNewDevice("threads=1");
    e.scene = rtcNewScene(e.device);
    RTCGeometry g = rtcNewGeometry(e.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const auto& v = l.surface->worldVerts();
    float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), v.size()));
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(vb + 3 * i, &v[i], sizeof(Point3));
    std::vector<std::array<DWORD, 3>> faces;
    for (size_t f = 0; f < l.surface->faces.size(); ++f) {
        const auto& fc = l.surface->faces[f];
        Point3 cross;
        // Faces without area have no normal and are left out of both lists together, which keeps
        // primID and tris in step. If face 1 of 0, 1, 2 is dropped, primID 1 is original face 2,
        // and its Tri still carries the number 2.
        if (!surface::hasArea(v[fc[0]], v[fc[1]], v[fc[2]], cross)) continue;
        faces.push_back(fc);
        e.tris.push_back({v[fc[0]], v[fc[1]], v[fc[2]], FNormalize(cross), static_cast<std::uint32_t>(f)});
    }
    unsigned* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), faces.size()));
    std::memcpy(ib, faces.data(), faces.size() * 3 * sizeof(unsigned));
    rtcCommitGeometry(g);
    rtcAttachGeometry(e.scene, g);
    // The scene holds its own reference after the attach, so the local one can be given up here.
    rtcReleaseGeometry(g);
    rtcSetSceneBuildQuality(e.scene, RTC_BUILD_QUALITY_HIGH);
    rtcCommitScene(e.scene);
    return e;
}

// best starts at the search distance and shrinks to the smallest value found; face stays ~0u until
// a triangle is accepted.
struct AdhesionQuery {
    const EmbreeScene* scene;
    Point3 p;
    float best;
    std::uint32_t face = ~0u;
    Point3 dir;
};

// Embree reads the return value as "the radius was changed", so true goes with the branch that
// shrinks it.
bool adhesionCallback(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<AdhesionQuery*>(args->userPtr);
    const SurfaceIndex::Tri& t = q->scene->tris[args->primID];
    float g;
    Point3 dir;
    if (!surface::adhesionFace<true>(t.c0, t.c1, t.c2, t.n, q->p, g, dir)) return false;
    // A tie goes to the lower original face number, so the order of Embree's visits doesn't decide
    // it: after face 7 at 0.3, face 4 at 0.3 takes over. The ~0u test keeps a face exactly at the
    // search distance from being accepted as the first hit.
    if (g < q->best || (g == q->best && q->face != ~0u && t.face < q->face)) {
        q->best = g;
        q->face = t.face;
        q->dir = dir;
        args->query->radius = g * 1.0001f;
        return true;
    }
    return false;
}

// There is no field for the best distance, because the query's current radius serves as it.
struct ClosestQuery {
    const EmbreeScene* scene;
    Point3 p;
    Point3 best;
};

bool closestCallback(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<ClosestQuery*>(args->userPtr);
    const SurfaceIndex::Tri& t = q->scene->tris[args->primID];
    Point3 c = surface::closestPointOnTriangle(q->p, t.c0, t.c1, t.c2);
    float d = Length(c - q->p);
    // The test is strict, so among equally near faces the first one visited stays.
    if (d < args->query->radius) {
        args->query->radius = d;
        q->best = c;
        return true;
    }
    return false;
}

// pq is local because the callbacks shrink its radius during the search; each call starts again
// from the full radius. The user pointer arrives in the callback as args->userPtr.
void pointQuery(const EmbreeScene& e, const Point3& p, float radius, RTCPointQueryFunction f, void* user) {
    RTCPointQuery pq;
    pq.x = p.x;
    pq.y = p.y;
    pq.z = p.z;
    pq.time = 0;
    pq.radius = radius;
    RTCPointQueryContext ctx;
    rtcInitPointQueryContext(&ctx);
    rtcPointQuery(e.scene, &pq, &ctx, f, user);
}

void embreeAdhesion(benchmark::State& state, const std::string& name) {
    Loaded& l = loaded(name);
    if (missing(state, l)) return;
    EmbreeScene& e = embree(name);
    const float d = kAdhesion * l.radius;
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        const bench::Step& s = l.steps[i++ & 4095];
        AdhesionQuery q{&e, s.p, d, ~0u, Point3()};
        pointQuery(e, s.p, d, adhesionCallback, &q);
        // The pull fades linearly with distance: a best of a quarter of d leaves 0.75 of the
        // direction, and no face found counts as zero.
        sum += q.face != ~0u ? (q.dir * (1.0f - q.best / d)).x : 0.0f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void embreeClosest(benchmark::State& state, const std::string& name) {
    Loaded& l = loaded(name);
    if (missing(state, l)) return;
    EmbreeScene& e = embree(name);
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        const bench::Step& s = l.steps[i++ & 4095];
        ClosestQuery q{&e, s.p, s.p};
        pointQuery(e, s.p, INFINITY, closestCallback, &q);
        sum += q.best.x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Each iteration covers the whole life of a scene: device, buffer copies, commit and release.
// Unlike embree(), it passes on every face, including those without area.
void embreeBuild(benchmark::State& state, const std::string& name) {
    Loaded& l = loaded(name);
    if (missing(state, l)) return;
    for (auto _ : state) {
        RTCDevice dev = rtcNewDevice("threads=1");
        RTCScene sc = rtcNewScene(dev);
        RTCGeometry g = rtcNewGeometry(dev, RTC_GEOMETRY_TYPE_TRIANGLE);
        const auto& v = l.surface->worldVerts();
        float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), v.size()));
        std::memcpy(vb, v.data(), v.size() * sizeof(Point3));
        unsigned* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), l.surface->faces.size()));
        // Corners are written one after another, three to a face: corner 1 of face 2 lands at
        // position 7.
        for (size_t f = 0; f < l.surface->faces.size(); ++f)
            for (int k = 0; k < 3; ++k) ib[3 * f + static_cast<size_t>(k)] = l.surface->faces.corner(f, k);
        rtcCommitGeometry(g);
        rtcAttachGeometry(sc, g);
        rtcReleaseGeometry(g);
        rtcSetSceneBuildQuality(sc, RTC_BUILD_QUALITY_HIGH);
        rtcCommitScene(sc);
        rtcReleaseScene(sc);
        rtcReleaseDevice(dev);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * l.mesh.faces.size()));
}
#endif

} // namespace

// The --write-sphere form is handled before the benchmark library sees the arguments. Registering
// loads no mesh; that happens when a benchmark first asks for it, so a filtered run prepares just
// the meshes it uses.
int main(int argc, char** argv) {
    // --write-sphere TRIANGLES PATH: the generated mesh as OBJ, for runs of the command on it.
    if (argc == 4 && std::strcmp(argv[1], "--write-sphere") == 0) {
        bench::TriMesh m = bench::noisySphere(bench::sphereDivisions(std::atoi(argv[2])));
        FILE* f = std::fopen(argv[3], "w");
        if (!f) return 1;
        // The point (1, 2, 3) is written as 1 3 -2. Nine significant digits are enough to read
        // back the same float.
        for (const Point3& v : m.verts) std::fprintf(f, "v %.9g %.9g %.9g\n", v.x, v.z, -v.y); // Y-up, as OBJ files are
        // OBJ counts vertices from 1, hence the + 1.
        for (const auto& t : m.faces) std::fprintf(f, "f %u %u %u\n", t[0] + 1, t[1] + 1, t[2] + 1);
        return std::fclose(f) == 0 ? 0 : 1;
    }
    const char* meshes[] = {"suzanne", "teapot", "spot", "stanford-bunny", "sphere1k", "sphere10k", "sphere100k", "sphere1M"};
    for (const char* m : meshes) {
        const std::string name = m;
        // A single iteration is enough because the counters matter here, not the time.
        benchmark::RegisterBenchmark(("Agreement/" + name).c_str(), agreement, name)->Iterations(1);
        benchmark::RegisterBenchmark(("Build/" + name + "/index").c_str(), build, name, SurfaceIndex::Backend::Tree)->Unit(benchmark::kMillisecond);
        if (SurfaceIndex::embreeAvailable())
            benchmark::RegisterBenchmark(("Build/" + name + "/embree").c_str(), build, name, SurfaceIndex::Backend::Embree)->Unit(benchmark::kMillisecond);
        const std::pair<const char*, Work> works[] = {{"RootStep", kRootStep}, {"Adhesion", kAdhesionOnly}, {"Collision", kCollisionOnly}};
        for (const auto& w : works)
            for (auto mode : {SurfaceQueryMode::Reference, SurfaceQueryMode::Index, SurfaceQueryMode::Embree}) {
                // This asks at run time, so without Embree each mesh gets six of these benchmarks
                // instead of nine.
                if (mode == SurfaceQueryMode::Embree && !SurfaceIndex::embreeAvailable()) continue;
                const char* suffix = mode == SurfaceQueryMode::Index ? "/index" : mode == SurfaceQueryMode::Embree ? "/embree" : "/reference";
                benchmark::RegisterBenchmark((std::string(w.first) + "/" + name + suffix).c_str(), queries, name, mode, w.second)
                    ->Unit(benchmark::kMicrosecond);
            }
        benchmark::RegisterBenchmark(("ClosestPoint/" + name + "/index").c_str(), closest, name)->Unit(benchmark::kMicrosecond);
#ifdef TENDRILLA_HAVE_EMBREE
        benchmark::RegisterBenchmark(("Adhesion/" + name + "/embree-tri").c_str(), embreeAdhesion, name)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ClosestPoint/" + name + "/embree-tri").c_str(), embreeClosest, name)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Build/" + name + "/embree-tri").c_str(), embreeBuild, name)->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program with 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
