#include <omp.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>
#include "host/crt_rand.h"
#include "host/thread_clock.h"
#include "model/climb_surface.h"
#include "model/growth_team.h"
#include "model/ivy_model.h"
#include "model/surface_queries.h"

namespace {

// What every root step of one call shares; read-only while the workers run.
struct StepConstants {
    float s;              // step length
    float primary, random, adhesion; // direction weights used by this call
    float adhesionRadius;
    const ClimbSurface* surface;
};

// The free length after which a root stops, reduced at random by up to the variation per cent.
float limitDraw(float variation, float x) {
    float a = static_cast<float>((100.0 - static_cast<double>(variation)) / 100.01) * x;
    float u = crt_unit();
    return u * (x - a) + a;
}

// A random point of the unit cube minus f; the first draw goes to z, the last to x.
Point3 randomDirection(const Point3& f) {
    float u1 = crt_unit();
    float u2 = crt_unit();
    float u3 = crt_unit();
    return Normalize(Point3(u3 - f.x, u2 - f.y, u1 - f.z));
}

void rootStep(IvyModel& m, IvyRoot& root, const StepConstants& k) {
    if (!root.alive) return;
    const GrowthNode last = root.nodes.back(); // a copy: the append below may move the nodes

    float limit = m.maxFloatLengthVariation > 0.0f ? limitDraw(m.maxFloatLengthVariation, m.maxFloatLength)
                                                    : m.maxFloatLength;
    limit = limit * m.boundingSphereRadius;
    // Too long afloat: this node is the root's last.
    if (last.floatLength > limit) root.alive = false;

    Point3 r = randomDirection(m.randVectorFactor);
    r.z += 0.2f;
    r = Normalize(r);

    Point3 a = surfaceAdhesion(k.surface, last.position, k.adhesionRadius);
    Point3 g = (r * k.random + last.primaryDirection * k.primary) + a * k.adhesion;
    Point3 grow = g * k.s;

    // No limit (nothing captured, a zero limit, or a negative one from a variation above 100 per
    // cent) gives gravity no scale: 0/0 or a fractional power of a negative number.
    Point3 gravity(0.0f, 0.0f, 0.0f);
    if (limit > 0.0f) {
        float f = std::pow(last.floatLength / limit, 0.7f);
        gravity = ((Point3(0.0f, 0.0f, -1.0f) * k.s) * m.gravityWeight) * f;
    }

    Point3 q = (last.position + grow) + gravity;
    bool climbing = surfaceCollision(k.surface, last.position, q);

    Point3 d = q - last.position;
    Point3 e = Normalize(d - gravity);
    GrowthNode node;
    node.position = q;
    node.primaryDirection = Normalize(e * 0.5f + last.primaryDirection * 0.5f);
    node.adhesion = a;
    node.smoothedAdhesion = Point3(0.0f, 0.0f, 0.0f);
    float step = Length(d);
    node.length = step + last.length;
    node.floatLength = climbing ? 0.0f : step + last.floatLength;
    node.climbing = climbing;
    roots::appendNode(root, node);
}

// A new root from node j of root i, unless it lies too close to the root's tip.
void makeBranch(IvyModel& m, int i, size_t j) {
    const GrowthNode n = m.roots[static_cast<size_t>(i)].nodes[j];
    const GrowthNode tip = m.roots[static_cast<size_t>(i)].nodes.back();
    const int p = m.roots[static_cast<size_t>(i)].parents;

    float dist = std::sqrt((std::pow(tip.position.x - n.position.x, 2.0f) + std::pow(tip.position.y - n.position.y, 2.0f)) +
                           std::pow(tip.position.z - n.position.z, 2.0f));
    const bool limited = m.distanceReduction > 0.0f;
    if (limited && !(dist > m.distanceReduction)) return;

    GrowthNode first;
    first.position = n.position;
    first.primaryDirection = Point3(0.0f, 0.0f, 1.0f);
    first.adhesion = Point3(0.0f, 0.0f, 0.0f);
    first.smoothedAdhesion = Point3(0.0f, 0.0f, 0.0f);
    first.length = 0.0f;
    first.floatLength = n.floatLength;
    first.climbing = true;
    roots::appendRoot(m.roots, first, p + 1);

    if (limited && p < 2)
        m.distanceReduction = static_cast<float>(static_cast<double>(dist) * 0.025 + static_cast<double>(m.distanceReduction));

    if (m.onBranch) m.onBranch();
}

// Whether node j of root r, drawn u, becomes the branch candidate.
inline bool branchesAt(const IvyModel& m, const IvyRoot& r, size_t j, float tipLength, float u) {
    const size_t n = r.nodes.size();
    const GrowthNode& node = r.nodes[j];
    float ratio = node.length / tipLength;
    float h = std::cos((ratio + ratio) * 3.1415927f);
    float w = 1.0f - (h * 0.5f + 0.5f);
    if (m.avoidSamePoint && j >= 1 && j + 2 <= n && roots::startsAt(m.roots, node.position)) return false;
    return u * w > m.branchingProbability;
}

// The least draw whose unit value exceeds p, or CRT_RAND_MAX + 1 if none does.
int lowestDrawAbove(float p) {
    int lo = 0, hi = CRT_RAND_MAX + 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (static_cast<float>(mid) / 32767.0f > p) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

} // namespace

// Every node visited takes one draw. A node qualifies only if u * w > p with its weight w in
// [0, 1] (or not a number, which never qualifies), so only if u > p: draws at or below p are
// passed over without the weight, and when no draw exceeds p (p of 1 or more, or not a number)
// the pass only takes its draws, all at once.
bool branchingPass(IvyModel& m) {
    const int lowest = lowestDrawAbove(m.branchingProbability);
    std::uint32_t state = crt_rand_state();
    if (lowest > CRT_RAND_MAX) {
        std::uint64_t draws = 0;
        for (const IvyRoot& r : m.roots)
            if (r.alive && r.parents <= m.parents) draws += r.nodes.size();
        crt_set_rand_state(crt_state_after(state, draws));
        return false;
    }
    // The states 1 to 4 draws on (A x + C): four draws at a time come from independent products.
    std::uint32_t A[4], C[4];
    for (int k = 0; k < 4; ++k) {
        C[k] = crt_state_after(0u, static_cast<std::uint64_t>(k + 1));
        A[k] = crt_state_after(1u, static_cast<std::uint64_t>(k + 1)) - C[k];
    }
    auto drawOf = [](std::uint32_t st) { return static_cast<int>((st >> 16) & 0x7fffu); };
    for (int i = 0; i < roots::count(m.roots); ++i) {
        const IvyRoot& r = m.roots[static_cast<size_t>(i)];
        if (!r.alive || r.parents > m.parents || r.nodes.empty()) continue;
        // Only the roots array is read for draws that cannot qualify: a root's nodes are touched
        // at a draw above p.
        auto qualifies = [&](size_t j, std::uint32_t st) {
            const int draw = drawOf(st);
            return draw >= lowest && branchesAt(m, r, j, r.nodes.back().length, static_cast<float>(draw) / 32767.0f);
        };
        const size_t n = r.nodes.size();
        size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            std::uint32_t next[4];
            int most = 0;
            for (int k = 0; k < 4; ++k) {
                next[k] = A[k] * state + C[k];
                most = std::max(most, drawOf(next[k]));
            }
            if (most >= lowest)
                for (int k = 0; k < 4; ++k)
                    if (qualifies(j + static_cast<size_t>(k), next[k])) {
                        crt_set_rand_state(next[k]);
                        makeBranch(m, i, j + static_cast<size_t>(k));
                        return true;
                    }
            state = next[3];
        }
        for (; j < n; ++j) {
            crt_rand_next(state);
            if (!qualifies(j, state)) continue;
            crt_set_rand_state(state);
            makeBranch(m, i, j);
            return true;
        }
    }
    crt_set_rand_state(state);
    return false;
}

namespace {

// Phase one's work, handed to the parallel region through static storage rather than the
// caller's stack, with the fork and the join stated by two atomics: the OpenMP library orders
// them itself, but is not instrumented, so a thread checker sees only what passes through these.
// grow runs on the host's main thread, one call at a time, so one slot is enough.
struct PhaseOne {
    IvyModel* model;
    const StepConstants* k;
    int count;
    const std::uint32_t* starts; // each root's own stream
};
PhaseOne g_phase;
std::vector<std::uint32_t> g_starts;
std::atomic<unsigned> g_forked{0}, g_joined{0};
std::atomic<long long> g_cpuNs{0};

// What sizes the team: measured on the calls on the same surface.
struct TeamOfSurface {
    const ClimbSurface* surface = nullptr;
    growth_team::Picker picker;
} g_team;

using Clock = std::chrono::steady_clock;
long long nsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count();
}

struct WorkingFlag {
    bool& flag;
    explicit WorkingFlag(bool& f) : flag(f) { flag = true; }
    ~WorkingFlag() { flag = false; }
};

} // namespace

void IvyModel::grow() {
    WorkingFlag busy(working);

    StepConstants k;
    k.s = (sizeFactor * ivySize) * boundingSphereRadius;
    const float total = (primaryWeight + randomWeight) + adhesionWeight;
    // Weights that cancel out have no normalised form: they stay as they are and this call
    // grows without a direction term.
    if (total != 0.0f && std::isfinite(total)) {
        primaryWeight = primaryWeight / total;
        randomWeight = randomWeight / total;
        adhesionWeight = adhesionWeight / total;
        k.primary = primaryWeight;
        k.random = randomWeight;
        k.adhesion = adhesionWeight;
    } else {
        k.primary = k.random = k.adhesion = 0.0f;
    }
    k.adhesionRadius = maxAdhesionDistance * boundingSphereRadius;
    k.surface = surface.get();

    crt_rand();

    const int count = roots::count(roots);
    int living = 0;
    for (int i = 0; i < count; ++i) living += roots[static_cast<size_t>(i)].alive ? 1 : 0;
    if (g_team.surface != k.surface) g_team = TeamOfSurface{k.surface, {}};
    const int threads = useMultiCore ? g_team.picker.pick(living, omp_get_max_threads(), growth_team::minWorkPerThread()) : 1;
    growth_team::recordTeam(threads);
    const Clock::time_point started = Clock::now();
    if (threads == 1) {
        const bool cpu = useMultiCore && g_team.picker.wantsCpuTime(living, growth_team::minWorkPerThread());
        const std::int64_t cpuStart = cpu ? threadCpuNs() : 0;
        for (int i = 0; i < count; ++i) rootStep(*this, roots[static_cast<size_t>(i)], k);
        if (useMultiCore) {
            const std::int64_t cpuNs = cpu ? threadCpuNs() - cpuStart : 0;
            // A thread clock coarser than the step (Windows counts in scheduler ticks) shows none
            // of it: then the wall time of the one thread stands in for its CPU time.
            const double work = cpuNs > 0 ? static_cast<double>(cpuNs) : static_cast<double>(nsSince(started));
            g_team.picker.measured(1, living, work, 0.0, cpu);
        }
    } else {
        // Root i starts where one thread would reach it, so any schedule on any number of threads
        // gives what the loop above gives, and the caller ends where it ends.
        g_starts.resize(static_cast<size_t>(count));
        const std::uint64_t draws = maxFloatLengthVariation > 0.0f ? 4u : 3u; // limit draw, direction
        const std::uint32_t after = crt_item_streams(
            crt_rand_state(), count, draws, [this](int i) { return roots[static_cast<size_t>(i)].alive; },
            g_starts.data());
        g_phase = PhaseOne{this, &k, count, g_starts.data()};
        g_cpuNs.store(0, std::memory_order_relaxed);
        g_forked.fetch_add(1, std::memory_order_release);
        // Chunks of a few roots: a worker that starts late or is preempted leaves its share to the others.
        const int chunk = std::max(1, count / (threads * 8));
#pragma omp parallel num_threads(threads)
        {
            (void)g_forked.load(std::memory_order_acquire);
            const PhaseOne phase = g_phase;
            const std::int64_t cpu = threadCpuNs();
#pragma omp for schedule(dynamic, chunk) nowait
            for (int i = 0; i < phase.count; ++i) {
                crt_set_rand_state(phase.starts[i]);
                rootStep(*phase.model, phase.model->roots[static_cast<size_t>(i)], *phase.k);
            }
            g_cpuNs.fetch_add(threadCpuNs() - cpu, std::memory_order_relaxed);
            g_joined.fetch_add(1, std::memory_order_release);
        }
        (void)g_joined.load(std::memory_order_acquire);
        crt_set_rand_state(after);
        g_team.picker.measured(threads, living, static_cast<double>(g_cpuNs.load(std::memory_order_relaxed)),
                               static_cast<double>(nsSince(started)), true);
    }

    if (!branchingPass(*this)) ivyCreated = true;
}
