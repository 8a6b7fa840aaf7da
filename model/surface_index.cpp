#include "model/surface_index.h"
#include <omp.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include "host/host_settings.h"
#include "model/surface_queries.h"
#ifdef TENDRILLA_HAVE_EMBREE
#include <embree3/rtcore.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#endif

// Why the boxes are conservative. A face can only answer a query at a point it accepts as inside:
// the foot Q of adhesion, the crossing point X of collision. Mathematically the barycentric test
// accepts the triangle grown by 1e-5 of a height past each edge, less than 2e-5 of the longest
// edge L from its box. In floats the computed coordinates are off by about
// eps * |c - Q|^2 / |cross|, which near the face (|c - Q| <~ L) is eps * L * cond with
// cond = L^2 / |cross| (L over the smallest height h); the plane of the computed normal is off
// by the same order; coordinates of magnitude C add eps * C. Each box is therefore grown by
//   L * (2^-8 + min(1, 2^6 * eps * cond)) + 2^6 * eps * C,
// a hundred times these estimates and proportional to the face's own size, so slivers keep a box
// that covers their whole acceptance region. Far from a face (|c - Q| of order h / eps) the
// rounding swamps the coordinates and no box bound holds; queries that could reach that far from
// any face in the tree are declined (farLimit_) and run the face loop. Faces for which even that
// range would be too short, or whose numbers are not finite or too large, are kept out of the
// tree and evaluated by every query. The differential tests check these bounds on slivers,
// shared edges, duplicates and far points.

namespace {

constexpr float kEps = std::numeric_limits<float>::epsilon(); // 2^-23
// Below this depth subtrees split in halves: with leaves of at most kLeafFaces and fewer than
// kMaxFaces faces no path is longer than 57 nodes, so a search pushes fewer than 3 * 57 + 4
// children (its stacks hold 256), and a leaf's size fits the four bits of its reference.
constexpr int kMedianDepth = 32;
constexpr std::uint32_t kLeafFaces = 8;
constexpr size_t kMinSplit = 2; // subtrees of this many faces or fewer are leaves
constexpr size_t kMaxFaces = size_t(1) << 28;
constexpr int kBins = 16;

// Rounding of the foot, the crossing point, the lengths and the box distances themselves: a few
// ulps of the magnitudes involved, covered two hundred times over.
inline float slack(const Point3& p, float r) {
    float m = std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z)));
    return (m + std::fabs(r)) * (1.0f / 65536.0f) + 1e-30f;
}

inline float boxDistance2(const SurfaceIndex::Node& b, const Point3& p) {
    float dx = std::max(std::max(b.lo[0] - p.x, p.x - b.hi[0]), 0.0f);
    float dy = std::max(std::max(b.lo[1] - p.y, p.y - b.hi[1]), 0.0f);
    float dz = std::max(std::max(b.lo[2] - p.z, p.z - b.hi[2]), 0.0f);
    return (dx * dx + dy * dy) + dz * dz;
}

// Four lanes at a time, one per child of a Node4; boxDistance2 does the scalar form's operations in
// the same order, so each lane gives its bits.
typedef float v4f __attribute__((vector_size(16)));
typedef std::int32_t v4i __attribute__((vector_size(16)));

inline v4f load4(const float* a) {
    v4f v;
    std::memcpy(&v, a, sizeof v);
    return v;
}
inline v4f splat(float x) { return v4f{x, x, x, x}; }
inline v4f vmax(v4f a, v4f b) { return a < b ? b : a; } // std::max(a, b)
inline v4f vmin(v4f a, v4f b) { return b < a ? b : a; } // std::min(a, b)

inline v4f boxDistance2(const SurfaceIndex::Node4& n, const Point3& p) {
    const v4f zero = splat(0.0f);
    v4f d[3];
    for (int a = 0; a < 3; ++a) {
        const v4f o = splat(p[a]);
        d[a] = vmax(vmax(load4(n.lo[a]) - o, o - load4(n.hi[a])), zero);
    }
    return (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
}

// A face of a child can only pull p if p lies in front of it and straight above it within reach:
// then p - axis * t, for t in [0, reach] its distance from the plane, is within t * spread of the
// face, so within t * spread of the child's box. Per axis that is two linear bounds on t; the
// lanes where some t meets all of them stay open, and `nearest` is the least such t, a lower
// bound on the g of any face of the child (0 where there is no cone).
inline v4i mayLieAbove(const SurfaceIndex::Node4& n, const Point3& p, float reach, float pad, v4f& nearest) {
    const v4f zero = splat(0.0f), spread = load4(n.spread);
    v4f t0 = zero, t1 = splat(reach + pad);
    v4i ok = ~v4i{0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const v4f o = splat(p[i]), dir = -load4(n.axis[i]);
        const v4f lo = (load4(n.lo[i]) - splat(pad)) - o, hi = (load4(n.hi[i]) + splat(pad)) - o;
        // dir t >= lo - spread t and dir t <= hi + spread t.
        const v4f a = dir + spread, b = dir - spread;
        const v4f qa = lo / a, qb = hi / b;
        t0 = a > zero ? vmax(t0, qa) : t0;
        t1 = a < zero ? vmin(t1, qa) : t1;
        ok &= (a != zero) | (lo <= zero);
        t1 = b > zero ? vmin(t1, qb) : t1;
        t0 = b < zero ? vmax(t0, qb) : t0;
        ok &= (b != zero) | (hi >= zero);
    }
    const v4i none = ~(spread <= splat(2.0f));
    nearest = none ? zero : t0;
    return none | (ok & (t0 <= t1));
}

inline unsigned laneMask(v4i m) {
    return (m[0] ? 1u : 0u) | (m[1] ? 2u : 0u) | (m[2] ? 4u : 0u) | (m[3] ? 8u : 0u);
}

// The nearest child is searched next; the others wait on the stack, their lines on the way.
inline void prefetchChildren(const SurfaceIndex::Node4& n, unsigned open, const SurfaceIndex::Node4* nodes,
                             const SurfaceIndex::Tri* tris) {
    static_assert(sizeof(SurfaceIndex::Node4) <= 192 && sizeof(SurfaceIndex::Tri) <= 192, "three lines");
    for (int k = 0; k < 4; ++k) {
        if (!(open >> k & 1u)) continue;
        const std::uint32_t ref = n.ref[k];
        const char* at = ref & 15u ? reinterpret_cast<const char*>(tris + (ref >> 4)) : reinterpret_cast<const char*>(nodes + (ref >> 4));
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        __builtin_prefetch(at + 128);
    }
}

// A child of a Node4 waiting to be searched, with its box distance when it was pushed.
struct Entry {
    std::uint32_t child, count;
    float dist2;
};

// Pushes the children in `mask` with the nearest last, so that it is searched first and shrinks
// the bound for the others.
inline void pushNearestLast(Entry* stack, int& top, const SurfaceIndex::Node4& n, unsigned mask, v4f dist2) {
    const int first = top;
    for (int k = 0; k < 4; ++k) {
        if (!(mask >> k & 1u)) continue;
        Entry e{n.ref[k] >> 4, n.ref[k] & 15u, dist2[k]};
        int at = top++;
        while (at > first && stack[at - 1].dist2 < e.dist2) {
            stack[at] = stack[at - 1];
            --at;
        }
        stack[at] = e;
    }
}

// The face loop's winner over faces visited in any order: the smallest g, and among equal g the
// earliest face (the loop replaces only on a strictly smaller g).
struct AdhesionBest {
    Point3 p;
    float best, limit;
    const SurfaceIndex::Tri* winner = nullptr;
    Point3 dir;
    AdhesionBest(const Point3& at, float d) : p(at), best(d), limit(d + slack(at, d)) {}
    // True when the bound shrank.
    bool consider(const SurfaceIndex::Tri& t) {
        // The distance to the plane bounds g from below within the slack, so a face beyond the
        // bound is passed over without its inside test.
        const float plane = (p - t.c0) % t.n;
        if (!(plane >= 0.0f && plane <= limit)) return false;
        float g;
        Point3 gd;
        if (!surface::adhesionFace<true>(t.c0, t.c1, t.c2, t.n, p, g, gd)) return false;
        if (g < best || (g == best && winner && t.face < winner->face)) {
            best = g;
            winner = &t;
            dir = gd;
            limit = best + slack(p, best);
            return true;
        }
        return false;
    }
    Point3 result(float d) const { return winner ? dir * (1.0f - best / d) : Point3(0.0f, 0.0f, 0.0f); }
};

// The nearest point over faces visited in any order, and the search radius that goes with it
// (the distance plus the slack of the box distances).
struct ClosestBest {
    Point3 p, point;
    float best, limit;
    bool found = false;
    ClosestBest(const Point3& at, float maxDistance) : p(at), best(maxDistance), limit(maxDistance + slack(at, maxDistance)) {}
    // True when the bound shrank.
    bool consider(const SurfaceIndex::Tri& t) {
        const Point3 q = surface::closestPointOnTriangle(p, t.c0, t.c1, t.c2);
        const float dist = Length(q - p);
        if (!(dist < best)) return false;
        best = dist;
        limit = best + slack(p, best);
        point = q;
        found = true;
        return true;
    }
};

// A face's inflated box, laid out so that lo and hi each load as four lanes (the fourth of lo
// holds the face's index, that of hi nothing).
struct alignas(16) Ref {
    float lo[3];
    std::uint32_t tri;
    float hi[3];
    float unused = 0.0f;
    float centre(int a) const { return (lo[a] + hi[a]) * 0.5f; }
    v4f loLanes() const { return load4(lo); }
    v4f hiLanes() const { return load4(hi); }
};

// Bounds in lanes; the fourth lane is never read.
struct Bounds4 {
    v4f lo = splat(INFINITY), hi = splat(-INFINITY);
    void grow(v4f l, v4f h) {
        lo = vmin(lo, l);
        hi = vmax(hi, h);
    }
    float halfArea() const {
        const v4f d = hi - lo;
        if (!(d[0] >= 0.0f)) return 0.0f;
        return d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
    }
};

struct Bounds {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void grow(const float* l, const float* h) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], l[a]);
            hi[a] = std::max(hi[a], h[a]);
        }
    }
    float halfArea() const {
        float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        if (!(dx >= 0.0f)) return 0.0f;
        return dx * dy + dy * dz + dz * dx;
    }
};

std::atomic<int> g_mode{-1};

} // namespace

struct SurfaceIndexBuilder {
    std::vector<Ref> refs;
    // Slots: a subtree over n faces owns 2n - 1 consecutive nodes, so that subtrees can be built
    // in parallel; leaves leave the rest of their slots unused until compact() closes the gaps.
    std::vector<SurfaceIndex::Node> slots;

    void build(size_t begin, size_t end, std::uint32_t at, int depth) {
        Bounds4 box4, centres4;
        const v4f half = splat(0.5f);
        for (size_t i = begin; i < end; ++i) {
            const v4f l = refs[i].loLanes(), h = refs[i].hiLanes();
            box4.grow(l, h);
            const v4f c = (l + h) * half;
            centres4.grow(c, c);
        }
        Bounds box, centres;
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = box4.lo[a], box.hi[a] = box4.hi[a];
            centres.lo[a] = centres4.lo[a], centres.hi[a] = centres4.hi[a];
        }
        SurfaceIndex::Node& node = slots[at];
        std::memcpy(node.lo, box.lo, sizeof node.lo);
        std::memcpy(node.hi, box.hi, sizeof node.hi);
        auto makeLeaf = [&] {
            node.count = static_cast<std::uint32_t>(end - begin);
            node.index = static_cast<std::uint32_t>(begin);
        };
        const size_t n = end - begin;
        if (n <= kMinSplit) return makeLeaf();
        if (depth >= kMedianDepth) {
            // Deep down (duplicates, long thin runs): halves, so leaves stay small and the depth bounded.
            if (n <= kLeafFaces) return makeLeaf();
            return split(begin, begin + n / 2, end, at, depth);
        }

        // Binned surface-area heuristic over the box centres, on every axis; the bin of a centre
        // is the scalar (c - lo) * scale per lane.
        float bestCost = INFINITY;
        int bestAxis = -1, bestSplit = 0;
        float scales[3] = {0, 0, 0};
        for (int a = 0; a < 3; ++a) {
            const float extent = centres.hi[a] - centres.lo[a];
            if (extent > 0.0f && std::isfinite(kBins / extent)) scales[a] = kBins / extent;
        }
        const v4f origin{centres.lo[0], centres.lo[1], centres.lo[2], 0.0f}, scale{scales[0], scales[1], scales[2], 0.0f};
        Bounds4 bins[3][kBins];
        size_t counts[3][kBins] = {};
        for (size_t i = begin; i < end; ++i) {
            const v4f l = refs[i].loLanes(), h = refs[i].hiLanes();
            const v4f t = ((l + h) * half - origin) * scale;
            for (int a = 0; a < 3; ++a) {
                const int b = std::min(kBins - 1, static_cast<int>(t[a]));
                bins[a][b].grow(l, h);
                ++counts[a][b];
            }
        }
        for (int a = 0; a < 3; ++a) {
            if (scales[a] == 0.0f) continue;
            float rightArea[kBins];
            size_t rightCount[kBins];
            Bounds4 acc;
            size_t cnt = 0;
            for (int b = kBins - 1; b > 0; --b) {
                acc.grow(bins[a][b].lo, bins[a][b].hi);
                cnt += counts[a][b];
                rightArea[b] = acc.halfArea();
                rightCount[b] = cnt;
            }
            acc = Bounds4();
            cnt = 0;
            for (int b = 0; b < kBins - 1; ++b) {
                acc.grow(bins[a][b].lo, bins[a][b].hi);
                cnt += counts[a][b];
                if (cnt == 0 || rightCount[b + 1] == 0) continue;
                float cost = acc.halfArea() * static_cast<float>(cnt) + rightArea[b + 1] * static_cast<float>(rightCount[b + 1]);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = a;
                    bestSplit = b + 1;
                }
            }
        }

        size_t mid;
        const float area = box.halfArea();
        if (bestAxis < 0) {
            // All centres coincide (duplicated faces): split by position.
            if (n <= kLeafFaces) return makeLeaf();
            mid = begin + n / 2;
        } else {
            const float splitCost = 1.0f + (area > 0.0f ? bestCost / area : 0.0f);
            if (n <= kLeafFaces && splitCost >= static_cast<float>(n)) return makeLeaf();
            const float lo = centres.lo[bestAxis];
            const float scale = scales[bestAxis];
            auto it = std::partition(refs.begin() + static_cast<std::ptrdiff_t>(begin),
                                     refs.begin() + static_cast<std::ptrdiff_t>(end), [&](const Ref& r) {
                                         int b = std::min(kBins - 1, static_cast<int>((r.centre(bestAxis) - lo) * scale));
                                         return b < bestSplit;
                                     });
            mid = static_cast<size_t>(it - refs.begin());
            if (mid == begin || mid == end) mid = begin + n / 2;
        }
        split(begin, mid, end, at, depth);
    }

    void split(size_t begin, size_t mid, size_t end, std::uint32_t at, int depth) {
        const std::uint32_t left = at + 1, right = at + static_cast<std::uint32_t>(2 * (mid - begin));
        slots[at].count = 0;
        slots[at].index = right;
#pragma omp task default(shared) if (mid - begin > 16384)
        build(begin, mid, left, depth + 1);
        build(mid, end, right, depth + 1);
#pragma omp taskwait
    }

    // Depth first without the unused slots, each node's two children side by side.
    template <class Pairs>
    void compact(Pairs& out, int& depth) const {
        out.clear();
        out.emplace_back(); // the root and an unused neighbour
        struct Item {
            std::uint32_t slot, id;
            int depth;
        };
        std::vector<Item> stack{{0, 0, 0}};
        while (!stack.empty()) {
            const Item it = stack.back();
            stack.pop_back();
            SurfaceIndex::Node n = slots[it.slot];
            depth = std::max(depth, it.depth);
            if (!n.count) {
                const std::uint32_t first = static_cast<std::uint32_t>(out.size()) * 2;
                out.emplace_back();
                stack.push_back({n.index, first + 1, it.depth + 1});
                stack.push_back({it.slot + 1, first, it.depth + 1});
                n.index = first;
            }
            out[it.id >> 1].child[it.id & 1] = n;
        }
    }
};

#ifdef TENDRILLA_HAVE_EMBREE
// Embree over our own inflated boxes (a user geometry): its triangle boxes would cull faces whose
// inside test accepts a foot just outside them. Primitive i is the i-th boxed face.
struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    ~EmbreeScene() {
        if (scene) rtcReleaseScene(scene);
        if (device) rtcReleaseDevice(device);
    }

    static std::shared_ptr<const EmbreeScene> build(const std::vector<Ref>& refs) {
#if defined(__SSE__)
        // The queries' bits depend on the thread's float modes (denormals); the build may run
        // Embree's tasks on this thread, so keep them as they were.
        struct KeepCsr {
            unsigned csr = _mm_getcsr();
            ~KeepCsr() { _mm_setcsr(csr); }
        } keep;
#endif
        auto e = std::make_shared<EmbreeScene>();
        e->device = rtcNewDevice(nullptr);
        if (!e->device) return nullptr;
        e->scene = rtcNewScene(e->device);
        RTCGeometry g = rtcNewGeometry(e->device, RTC_GEOMETRY_TYPE_USER);
        rtcSetGeometryUserPrimitiveCount(g, static_cast<unsigned>(refs.size()));
        rtcSetGeometryUserData(g, const_cast<Ref*>(refs.data()));
        rtcSetGeometryBoundsFunction(g, bounds, nullptr);
        rtcSetGeometryIntersectFunction(g, noRays);
        rtcSetGeometryOccludedFunction(g, noRays);
        rtcCommitGeometry(g);
        rtcAttachGeometry(e->scene, g);
        rtcReleaseGeometry(g);
        rtcSetSceneBuildQuality(e->scene, RTC_BUILD_QUALITY_MEDIUM);
        rtcCommitScene(e->scene);
        if (rtcGetDeviceError(e->device) != RTC_ERROR_NONE) return nullptr;
        return e;
    }

    static void bounds(const RTCBoundsFunctionArguments* args) {
        const Ref& r = static_cast<const Ref*>(args->geometryUserPtr)[args->primID];
        *args->bounds_o = RTCBounds{r.lo[0], r.lo[1], r.lo[2], 0.0f, r.hi[0], r.hi[1], r.hi[2], 0.0f};
    }
    static void noRays(const RTCIntersectFunctionNArguments*) {}
    static void noRays(const RTCOccludedFunctionNArguments*) {}

    // Callers pass a radius with the tree's slack: Embree's box distances round too.
    bool query(const Point3& p, float radius, RTCPointQueryFunction f, void* user) const {
        RTCPointQuery q;
        q.x = p.x;
        q.y = p.y;
        q.z = p.z;
        q.time = 0.0f;
        q.radius = radius;
        RTCPointQueryContext ctx;
        rtcInitPointQueryContext(&ctx);
        return rtcPointQuery(scene, &q, &ctx, f, user);
    }
};

namespace {

struct EmbreeAdhesion {
    AdhesionBest w;
    const SurfaceIndex::Tri* tris;
};

bool embreeAdhesionFace(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<EmbreeAdhesion*>(args->userPtr);
    if (!q->w.consider(q->tris[args->primID])) return false;
    args->query->radius = q->w.limit;
    return true;
}

struct EmbreeCollision {
    std::vector<std::uint64_t>* candidates;
    const SurfaceIndex::Tri* tris;
};

bool embreeCollisionFace(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<EmbreeCollision*>(args->userPtr);
    q->candidates->push_back((std::uint64_t(q->tris[args->primID].face) << 32) | args->primID);
    return false;
}

struct EmbreeClosest {
    ClosestBest w;
    const SurfaceIndex::Tri* tris;
};

bool embreeClosestFace(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<EmbreeClosest*>(args->userPtr);
    if (!q->w.consider(q->tris[args->primID])) return false;
    args->query->radius = q->w.limit;
    return true;
}

} // namespace

bool SurfaceIndex::embreeAvailable() { return true; }

bool SurfaceIndex::closestPointEmbree(const Point3& p, float maxDistance, Point3& result) const {
    EmbreeClosest q{ClosestBest(p, maxDistance), tris_.data()};
    for (const Tri& t : always_) q.w.consider(t);
    embree_->query(p, q.w.limit, embreeClosestFace, &q);
    if (q.w.found) result = q.w.point;
    return q.w.found;
}

bool SurfaceIndex::adhesionEmbree(const Point3& p, float d, Point3& result) const {
    const float reach = std::sqrt(boxDistance2(bounds_, p)) + d + rootDiag_;
    if (!(reach < farLimit_)) return false;
    EmbreeAdhesion q{AdhesionBest(p, d), tris_.data()};
    for (const Tri& t : always_) q.w.consider(t);
    embree_->query(p, q.w.limit, embreeAdhesionFace, &q);
    result = q.w.result(d);
    return true;
}

bool SurfaceIndex::collisionEmbree(const Point3& start, Point3& e, bool& climbing) const {
    const float r = Length(e - start);
    const float reach = std::sqrt(boxDistance2(bounds_, start)) + r + rootDiag_;
    if (!(reach < farLimit_)) return false;
    thread_local std::vector<std::uint64_t> candidates;
    candidates.clear();
    for (size_t i = 0; i < always_.size(); ++i)
        candidates.push_back((std::uint64_t(always_[i].face) << 32) | (std::uint64_t(1) << 31) | i);
    EmbreeCollision q{&candidates, tris_.data()};
    embree_->query(start, r + slack(start, r), embreeCollisionFace, &q);
    climbing = replayCollisions(candidates, start, e);
    return true;
}
#else
struct EmbreeScene {
    static std::shared_ptr<const EmbreeScene> build(const std::vector<Ref>&) { return nullptr; }
};
bool SurfaceIndex::embreeAvailable() { return false; }
bool SurfaceIndex::closestPointEmbree(const Point3&, float, Point3&) const { return false; }
bool SurfaceIndex::adhesionEmbree(const Point3&, float, Point3&) const { return false; }
bool SurfaceIndex::collisionEmbree(const Point3&, Point3&, bool&) const { return false; }
#endif

SurfaceIndex::Backend SurfaceIndex::backend() const { return embree_ ? Backend::Embree : Backend::Tree; }

std::shared_ptr<const SurfaceIndex> SurfaceIndex::build(const std::vector<Point3>& verts,
                                                         const std::vector<std::array<DWORD, 3>>& faces) {
    return build(verts, faces, surfaceQueryMode() == SurfaceQueryMode::Embree ? Backend::Embree : Backend::Tree);
}

std::shared_ptr<const SurfaceIndex> SurfaceIndex::build(const std::vector<Point3>& verts,
                                                         const std::vector<std::array<DWORD, 3>>& faces, Backend backend) {
    auto index = std::make_shared<SurfaceIndex>();
    struct Info {
        double lo[3], hi[3];
        double longest, height, magnitude;
        bool finite;
    };
    // Face f as the queries keep it; false for a face without area, which the face loop skips too.
    auto triOf = [&](size_t f, Tri& t) {
        const Point3 &c0 = verts[faces[f][0]], &c1 = verts[faces[f][1]], &c2 = verts[faces[f][2]];
        Point3 cross;
        if (!surface::hasArea(c0, c1, c2, cross)) return false;
        t = Tri{c0, c1, c2, FNormalize(cross), static_cast<std::uint32_t>(f)};
        return true;
    };
    auto infoOf = [&](const Tri& t, Info& in) {
        const Point3* c[3] = {&t.c0, &t.c1, &t.c2};
        in = Info{};
        in.finite = true;
        for (int a = 0; a < 3; ++a) {
            in.lo[a] = INFINITY;
            in.hi[a] = -INFINITY;
            for (const Point3* p : c) {
                double v = (*p)[a];
                in.finite = in.finite && std::isfinite(v);
                in.lo[a] = std::min(in.lo[a], v);
                in.hi[a] = std::max(in.hi[a], v);
                in.magnitude = std::max(in.magnitude, std::fabs(v));
            }
        }
        in.finite = in.finite && std::isfinite(t.n.x) && std::isfinite(t.n.y) && std::isfinite(t.n.z) &&
                    in.magnitude <= 0x1p40;
        if (!in.finite) return;
        auto len = [](const Point3& a, const Point3& b) {
            double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
            return std::sqrt(x * x + y * y + z * z);
        };
        in.longest = std::max(len(t.c0, t.c1), std::max(len(t.c1, t.c2), len(t.c2, t.c0)));
        const Point3 cross = (t.c1 - t.c0) ^ (t.c2 - t.c0);
        double cx = cross.x, cy = cross.y, cz = cross.z;
        in.height = std::sqrt(cx * cx + cy * cy + cz * cz) / in.longest;
    };
    // Two passes over the faces, in parallel on large meshes: the bounds of the finite faces, then
    // each face boxed or always tested. Blocks of faces go to the threads in order and their
    // results are joined in order, so the faces stay in mesh order.
    const std::int64_t count = static_cast<std::int64_t>(faces.size());
    const bool parallel = faces.size() > 65536;
    double lo0 = INFINITY, lo1 = INFINITY, lo2 = INFINITY, hi0 = -INFINITY, hi1 = -INFINITY, hi2 = -INFINITY;
#pragma omp parallel for schedule(static) reduction(min : lo0, lo1, lo2) reduction(max : hi0, hi1, hi2) if (parallel)
    for (std::int64_t f = 0; f < count; ++f) {
        Tri t;
        Info in;
        if (!triOf(static_cast<size_t>(f), t)) continue;
        infoOf(t, in);
        if (!in.finite) continue;
        lo0 = std::min(lo0, in.lo[0]), lo1 = std::min(lo1, in.lo[1]), lo2 = std::min(lo2, in.lo[2]);
        hi0 = std::max(hi0, in.hi[0]), hi1 = std::max(hi1, in.hi[1]), hi2 = std::max(hi2, in.hi[2]);
    }
    const double sceneLo[3] = {lo0, lo1, lo2}, sceneHi[3] = {hi0, hi1, hi2};
    double diag = 0.0;
    for (int a = 0; a < 3; ++a)
        if (sceneHi[a] >= sceneLo[a]) diag += (sceneHi[a] - sceneLo[a]) * (sceneHi[a] - sceneLo[a]);
    diag = std::sqrt(diag);

    SurfaceIndexBuilder b;
    double minHeight = INFINITY;
    const double eps = kEps;
    std::vector<std::vector<Ref>> refParts;
    std::vector<std::vector<Tri>> alwaysParts;
#pragma omp parallel if (parallel) reduction(min : minHeight)
    {
#pragma omp single
        {
            refParts.resize(static_cast<size_t>(omp_get_num_threads()));
            alwaysParts.resize(refParts.size());
        }
        std::vector<Ref>& refs = refParts[static_cast<size_t>(omp_get_thread_num())];
        std::vector<Tri>& always = alwaysParts[static_cast<size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
        for (std::int64_t f = 0; f < count; ++f) {
            Tri t;
            Info in;
            if (!triOf(static_cast<size_t>(f), t)) continue;
            infoOf(t, in);
            const bool boxed = in.finite && in.height >= diag * 0x1p-16 && in.longest <= in.height * 0x1p16 &&
                               in.longest >= in.magnitude * eps * 0x1p8;
            if (!boxed) {
                always.push_back(t);
                continue;
            }
            const double cond = in.longest / in.height;
            const double margin = in.longest * (0x1p-8 + std::min(1.0, 0x1p6 * eps * cond)) + 0x1p6 * eps * in.magnitude;
            Ref r;
            for (int a = 0; a < 3; ++a) {
                r.lo[a] = std::nextafter(static_cast<float>(in.lo[a] - margin), -INFINITY);
                r.hi[a] = std::nextafter(static_cast<float>(in.hi[a] + margin), INFINITY);
            }
            r.tri = static_cast<std::uint32_t>(f);
            refs.push_back(r);
            minHeight = std::min(minHeight, in.height);
        }
    }
    size_t boxedCount = 0;
    for (const auto& part : refParts) boxedCount += part.size();
    b.refs.reserve(boxedCount);
    for (auto& part : refParts) {
        b.refs.insert(b.refs.end(), part.begin(), part.end());
        part = {};
    }
    for (const auto& part : alwaysParts) index->always_.insert(index->always_.end(), part.begin(), part.end());
    // Faces in leaf order (or mesh order for Embree), rebuilt from the mesh: the same bits.
    auto fillTris = [&] {
        index->tris_.resize(b.refs.size());
        const std::int64_t n = static_cast<std::int64_t>(b.refs.size());
#pragma omp parallel for schedule(static) if (parallel)
        for (std::int64_t i = 0; i < n; ++i) triOf(b.refs[static_cast<size_t>(i)].tri, index->tris_[static_cast<size_t>(i)]);
    };

    if (b.refs.empty()) return index;
    // Leaf references keep 28 bits of position: beyond that (some 17 GB of faces) no tree, and
    // every query is declined to the face loop.
    if (b.refs.size() >= kMaxFaces) {
        index->declineAll_ = true;
        return index;
    }
    Bounds all_;
    for (const Ref& r : b.refs) all_.grow(r.lo, r.hi);
    std::memcpy(index->bounds_.lo, all_.lo, sizeof all_.lo);
    std::memcpy(index->bounds_.hi, all_.hi, sizeof all_.hi);
    double rd = 0.0;
    for (int a = 0; a < 3; ++a) rd += (double(all_.hi[a]) - all_.lo[a]) * (double(all_.hi[a]) - all_.lo[a]);
    index->rootDiag_ = static_cast<float>(std::sqrt(rd));
    index->farLimit_ = static_cast<float>(minHeight * 0x1p19);
    if (backend == Backend::Embree && (index->embree_ = EmbreeScene::build(b.refs))) {
        // Primitive i is tris_[i], in mesh order.
        fillTris();
        return index;
    }
    {
        b.slots.resize(2 * b.refs.size() - 1);
        // Threads pay off only for large meshes; starting them costs more than a small build.
#pragma omp parallel if (b.refs.size() > 65536)
#pragma omp single
        b.build(0, b.refs.size(), 0, 0);
        b.compact(index->nodes_, index->depth_);
        index->nodes_.shrink_to_fit();
        fillTris();
        index->buildCones();
        index->collapse();
        index->nodes_ = {};
        index->cones_ = {};
    }
    return index;
}

void SurfaceIndex::buildCones() {
    // A node's faces are one run of tris_ (children split their parent's run), so its cone is
    // measured exactly: the axis is the mean of the normals and the spread the largest chord from
    // that axis, as stored in floats, to a normal, measured in double and rounded up.
    const std::uint32_t count = static_cast<std::uint32_t>(nodes_.size() * 2);
    const Cone none{{0, 0, 0}, 3.0f};
    cones_.assign(nodes_.size(), ConePair{{none, none}});
    std::vector<std::uint32_t> first(count), last(count);
    std::vector<std::array<double, 3>> sum(count);
    for (std::uint32_t i = count; i-- > 0;) {
        if (i == 1) continue; // no node
        const Node& n = node(i);
        if (n.count) {
            first[i] = n.index;
            last[i] = n.index + n.count;
            sum[i] = {0.0, 0.0, 0.0};
            for (std::uint32_t k = first[i]; k < last[i]; ++k)
                for (int a = 0; a < 3; ++a) sum[i][a] += tris_[k].n[a];
        } else {
            const std::uint32_t l = n.index, r = n.index + 1;
            first[i] = std::min(first[l], first[r]);
            last[i] = std::max(last[l], last[r]);
            for (int a = 0; a < 3; ++a) sum[i][a] = sum[l][a] + sum[r][a];
        }
    }
    const double kMaxChord = 1.36; // about 1.5 radians: wider cones barely cull
#pragma omp parallel for schedule(dynamic, 256) if (count > 131072)
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(count); ++s) {
        const std::uint32_t i = static_cast<std::uint32_t>(s);
        if (i == 1) continue;
        const double l = std::sqrt(sum[i][0] * sum[i][0] + sum[i][1] * sum[i][1] + sum[i][2] * sum[i][2]);
        if (!(l > 1e-12)) continue;
        Cone c = none;
        for (int a = 0; a < 3; ++a) c.axis[a] = static_cast<float>(sum[i][a] / l);
        const double axis[3] = {c.axis[0], c.axis[1], c.axis[2]};
        double ch2 = 0.0;
        for (std::uint32_t k = first[i]; k < last[i] && ch2 <= kMaxChord * kMaxChord; ++k) {
            const Point3& nk = tris_[k].n;
            const double dx = nk.x - axis[0], dy = nk.y - axis[1], dz = nk.z - axis[2];
            ch2 = std::max(ch2, dx * dx + dy * dy + dz * dz);
        }
        const double ch = std::sqrt(ch2) + 1e-5; // room for the rounding of the query's floats
        if (!(ch <= kMaxChord)) continue;
        c.spread = std::nextafter(static_cast<float>(ch), INFINITY);
        cones_[i >> 1].child[i & 1] = c;
    }
}

void SurfaceIndex::collapse() {
    // Each Node4 takes a binary node's children and opens the largest inner ones until it holds
    // four: fewer, wider visits, each testing four boxes at once.
    wide_.clear();
    if (nodes_.empty()) return;
    wide_.reserve(nodes_.size() / 2 + 1);
    auto area = [this](std::uint32_t i) {
        const Node& n = node(i);
        float dx = n.hi[0] - n.lo[0], dy = n.hi[1] - n.lo[1], dz = n.hi[2] - n.lo[2];
        return dx * dy + dy * dz + dz * dx;
    };
    struct Item {
        std::uint32_t binary, wide;
        int depth;
    };
    std::vector<Item> todo{{0, 0, 1}};
    wide_.emplace_back();
    depth_ = 0;
    while (!todo.empty()) {
        const Item it = todo.back();
        todo.pop_back();
        depth_ = std::max(depth_, it.depth);
        std::uint32_t kids[4];
        int n = 0;
        if (node(it.binary).count) {
            kids[n++] = it.binary; // a tree of one leaf
        } else {
            kids[n++] = node(it.binary).index;
            kids[n++] = node(it.binary).index + 1;
        }
        while (n < 4) {
            int open = -1;
            for (int k = 0; k < n; ++k)
                if (!node(kids[k]).count && (open < 0 || area(kids[k]) > area(kids[open]))) open = k;
            if (open < 0) break;
            const std::uint32_t first = node(kids[open]).index;
            kids[open] = first;
            kids[n++] = first + 1;
        }
        Node4 w{};
        for (int k = 0; k < 4; ++k) {
            const Cone c = k < n ? cone(kids[k]) : Cone{{0, 0, 0}, 3.0f};
            for (int a = 0; a < 3; ++a) {
                w.lo[a][k] = k < n ? node(kids[k]).lo[a] : INFINITY;
                w.hi[a][k] = k < n ? node(kids[k]).hi[a] : -INFINITY;
                w.axis[a][k] = c.axis[a];
            }
            w.spread[k] = c.spread;
            w.ref[k] = kEmpty;
            if (k >= n) continue;
            const Node& b = node(kids[k]);
            if (b.count) {
                w.ref[k] = b.index << 4 | b.count;
            } else {
                const std::uint32_t child = static_cast<std::uint32_t>(wide_.size());
                w.ref[k] = child << 4;
                wide_.emplace_back();
                todo.push_back({kids[k], child, it.depth + 1});
            }
        }
        wide_[it.wide] = w;
    }
    wide_.shrink_to_fit();
}

bool SurfaceIndex::adhesion(const Point3& p, float d, Point3& result) const {
    if (declineAll_) return false;
    if (embree_) return adhesionEmbree(p, d, result);
    AdhesionBest w(p, d);
    float limit2 = w.limit * w.limit;
    auto consider = [&](const Tri& t) {
        if (w.consider(t)) limit2 = w.limit * w.limit;
    };

    if (!wide_.empty()) {
        const float reach = std::sqrt(boxDistance2(bounds_, p)) + d + rootDiag_;
        if (!(reach < farLimit_)) return false;
    }
    for (const Tri& t : always_) consider(t);

    if (!wide_.empty()) {
        Entry stack[4 * 64];
        int top = 0;
        stack[top++] = {0, 0, 0.0f};
        while (top > 0) {
            const Entry e = stack[--top];
            if (e.dist2 > limit2) continue; // the bound shrank since it was pushed
            if (e.count) {
                for (std::uint32_t i = e.child, end = e.child + e.count; i < end; ++i) consider(tris_[i]);
                continue;
            }
            const Node4& n = wide_[e.child];
            const v4f dist2 = boxDistance2(n, p);
            unsigned open = laneMask(dist2 <= splat(limit2));
            if (!open) continue;
            v4f nearest;
            open &= laneMask(mayLieAbove(n, p, w.limit, slack(p, w.limit), nearest));
            if (!open) continue;
            prefetchChildren(n, open, wide_.data(), tris_.data());
            // Both bound g from below: search the child with the least bound first.
            pushNearestLast(stack, top, n, open, vmax(dist2, nearest * nearest));
        }
    }

    result = w.result(d);
    return true;
}

bool SurfaceIndex::collision(const Point3& start, Point3& e, bool& climbing) const {
    // Every crossing point lies on a segment from start to an end within |e - start| of it: a
    // mirrored end is no farther from start than the end it replaces.
    if (declineAll_) return false;
    if (embree_) return collisionEmbree(start, e, climbing);
    const float r = Length(e - start);
    if (!wide_.empty()) {
        const float reach = std::sqrt(boxDistance2(bounds_, start)) + r + rootDiag_;
        if (!(reach < farLimit_)) return false;
    }
    thread_local std::vector<std::uint64_t> candidates;
    candidates.clear();
    for (size_t i = 0; i < always_.size(); ++i)
        candidates.push_back((std::uint64_t(always_[i].face) << 32) | (std::uint64_t(1) << 31) | i);
    if (!wide_.empty()) {
        const float limit = r + slack(start, r);
        const v4f limit2 = splat(limit * limit);
        std::uint32_t stack[4 * 64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node4& n = wide_[stack[--top]];
            const unsigned open = laneMask(boxDistance2(n, start) <= limit2);
            for (int k = 0; k < 4; ++k) {
                if (!(open >> k & 1u)) continue;
                const std::uint32_t ref = n.ref[k], first = ref >> 4;
                if (!(ref & 15u)) {
                    stack[top++] = first;
                    continue;
                }
                for (std::uint32_t i = first, end = first + (ref & 15u); i < end; ++i)
                    candidates.push_back((std::uint64_t(tris_[i].face) << 32) | i);
            }
        }
    }
    climbing = replayCollisions(candidates, start, e);
    return true;
}

bool SurfaceIndex::closestPoint(const Point3& p, float maxDistance, Point3& result) const {
    if (embree_) return closestPointEmbree(p, maxDistance, result);
    ClosestBest w(p, maxDistance);
    float best2 = w.limit * w.limit;
    auto consider = [&](const Tri& t) {
        if (w.consider(t)) best2 = w.limit * w.limit;
    };
    auto answer = [&] {
        if (w.found) result = w.point;
        return w.found;
    };
    for (const Tri& t : always_) consider(t);
    if (wide_.empty()) return answer();
    Entry stack[4 * 64];
    int top = 0;
    stack[top++] = {0, 0, 0.0f};
    while (top > 0) {
        const Entry e = stack[--top];
        if (e.dist2 > best2) continue;
        if (e.count) {
            for (std::uint32_t i = e.child, end = e.child + e.count; i < end; ++i) consider(tris_[i]);
            continue;
        }
        const Node4& n = wide_[e.child];
        const v4f dist2 = boxDistance2(n, p);
        const unsigned open = laneMask(dist2 <= splat(best2));
        prefetchChildren(n, open, wide_.data(), tris_.data());
        pushNearestLast(stack, top, n, open, dist2);
    }
    return answer();
}

bool SurfaceIndex::replayCollisions(std::vector<std::uint64_t>& candidates, const Point3& start, Point3& e) const {
    // The mirrorings depend on each other: replay them in mesh order.
    std::sort(candidates.begin(), candidates.end());
    bool climbing = false;
    for (std::uint64_t c : candidates) {
        const std::uint32_t low = static_cast<std::uint32_t>(c);
        const Tri& t = (low & 0x80000000u) ? always_[low & 0x7fffffffu] : tris_[low];
        if (surface::collisionFace<true>(t.c0, t.c1, t.c2, t.n, start, e)) climbing = true;
    }
    return climbing;
}

SurfaceIndex::Stats SurfaceIndex::stats() const {
    Stats s;
    s.faces = tris_.size() + always_.size();
    s.alwaysTested = always_.size();
    s.nodes = wide_.size();
    for (const Node4& n : wide_)
        for (int k = 0; k < 4; ++k) s.leaves += n.ref[k] != kEmpty && (n.ref[k] & 15u) ? 1 : 0;
    s.depth = depth_;
    s.bytes = sizeof(SurfaceIndex) + wide_.capacity() * sizeof(Node4) + (tris_.capacity() + always_.capacity()) * sizeof(Tri);
    return s;
}

// The tree measured at least as fast as Embree's point query over the same boxes on every mesh
// from 1k to 1M faces (docs/surface_index.md), so auto takes the tree.
const SurfaceQueryMode kDefaultSurfaceQueryMode = SurfaceQueryMode::Auto;

SurfaceQueryMode surfaceQueryMode() {
    int m = g_mode.load(std::memory_order_relaxed);
    if (m < 0) {
        const char* v = GetHostSetting("TENDRILLA_SURFACE_QUERIES");
        const char* names[] = {"reference", "index", "embree", "auto"};
        m = static_cast<int>(kDefaultSurfaceQueryMode);
        for (int k = 0; v && k < 4; ++k)
            if (std::strcmp(v, names[k]) == 0) m = k;
        int expected = -1;
        if (!g_mode.compare_exchange_strong(expected, m)) m = expected;
    }
    return static_cast<SurfaceQueryMode>(m);
}

void setSurfaceQueryMode(SurfaceQueryMode mode) { g_mode.store(static_cast<int>(mode), std::memory_order_relaxed); }
