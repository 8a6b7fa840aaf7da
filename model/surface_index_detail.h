#pragma once
// What the surface index's build, queries and Embree backend share; not part of its interface.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>
#include "model/lanes4.h"
#include "model/surface_index.h"
#include "model/surface_queries.h"

// Why the boxes are conservative. A face can only answer a query at a point it accepts as inside:
// the foot Q of adhesion, the crossing point X of collision. Mathematically the barycentric test
// accepts the triangle grown by 1e-5 of a height past each edge, less than 2e-5 of the longest
// edge L from its box. In floats the computed coordinates are off by about
// eps * |c - Q|^2 / |cross|, which near the face (|c - Q| <~ L) is eps * L * cond with
// cond = L^2 / |cross| (L over the smallest height h); coordinates of magnitude C add eps * C.
// The plane of the computed normal is tilted: the feet on it stand off the face by up to about
// eps * cond * L / 2 at the face's far end (a random search over slivers found at most
// 0.49 * eps * cond * L, which at cond = 2^16, the most a boxed face has, is 0.0038 L). Each box
// is therefore grown by
//   L * (2^-8 + min(1, 2^6 * eps * cond)) + 2^6 * eps * C,
// proportional to the face's own size, so slivers keep a box that covers their whole acceptance
// region. The first term alone (0.0039 L) would hold the tilted feet up to cond = 2^16, with 3%
// to spare; the second is some 130 times the tilt at any cond a boxed face has, and the bound
// rests on it. (Feet that far off the face mostly fail the inside test's check that the
// coordinates sum to one, so the face loop rarely accepts them; the boxes do not count on that.)
// Far from a face (|c - Q| of order h / eps) the rounding swamps the coordinates and no box
// bound holds; queries that could reach that far from any face in the tree are declined
// (farLimit_) and run the face loop. Faces for which even that range would be too short, or whose
// numbers are not finite or too large, are kept out of the tree and evaluated by every query.
// The differential tests check these bounds on slivers, shared edges, duplicates and far points.

namespace surface_index_detail {

// Frees a vector's memory: assigning {} picks the initializer-list overload, which keeps it.
template <class V>
void release(V& v) {
    V().swap(v);
}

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

// The face loop's winner over faces visited in any order: the smallest g, and among equal g the
// earliest face (the loop replaces only on a strictly smaller g).
struct AdhesionBest {
    Point3 p;
    float best, limit;
    static constexpr std::uint32_t kNone = ~0u;
    std::uint32_t winner = kNone; // its face
    Point3 dir;
    AdhesionBest(const Point3& at, float d) : p(at), best(d), limit(d + slack(at, d)) {}
    // True when the bound shrank.
    bool consider(const SurfaceIndex::Tri& t) { return inReach(t.c0, t.n) && evaluate(t); }
    // The distance to the plane bounds g from below within the slack, so a face beyond the bound
    // is passed over without its inside test (and a boxed face without reading its other corners).
    bool inReach(const Point3& c0, const Point3& n) const {
        const float plane = (p - c0) % n;
        return plane >= 0.0f && plane <= limit;
    }
    bool considerBoxed(const SurfaceIndex& index, std::uint32_t i) {
        const SurfaceIndex::Boxed& b = index.boxed(i);
        return inReach(index.boxedCorner0(b), b.n) && evaluate(index.boxedTri(i));
    }
    bool evaluate(const SurfaceIndex::Tri& t) {
        float g;
        Point3 gd;
        if (!surface::adhesionFace<true>(t.c0, t.c1, t.c2, t.n, p, g, gd)) return false;
        if (g < best || (g == best && winner != kNone && t.face < winner)) {
            best = g;
            winner = t.face;
            dir = gd;
            limit = best + slack(p, best);
            return true;
        }
        return false;
    }
    Point3 result(float d) const { return winner != kNone ? dir * (1.0f - best / d) : Point3(0.0f, 0.0f, 0.0f); }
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

// One axis of a Node4's four child boxes (the first n of lo and hi) as its frame and bytes (empty
// lanes get 0): origin + float(byte) * step, computed in floats, is at or below each lo and at or
// above each hi.
void quantizeAxis(const float* lo, const float* hi, int n, float& origin, float& step, std::uint8_t* qlo,
                  std::uint8_t* qhi);

// A face's inflated box, laid out so that lo and hi each load as four lanes (the fourth of lo
// holds the face's index, that of hi nothing).
struct alignas(16) Ref {
    float lo[3];
    std::uint32_t tri;
    float hi[3];
    float unused = 0.0f;
    float centre(int a) const { return (lo[a] + hi[a]) * 0.5f; }
    lanes::F4 loLanes() const { return lanes::load(lo); }
    lanes::F4 hiLanes() const { return lanes::load(hi); }
};

} // namespace surface_index_detail

// Embree's scene over the boxed faces (a null scene when Embree is not built in).
struct EmbreeScene;
std::shared_ptr<const EmbreeScene> buildEmbreeScene(const std::vector<surface_index_detail::Ref>& refs);
