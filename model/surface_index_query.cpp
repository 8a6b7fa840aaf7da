#include <algorithm>
#include <cmath>
#include <vector>
#include "model/lanes4.h"
#include "model/surface_index.h"
#include "model/surface_index_detail.h"
#include "model/surface_queries.h"

// The three searches of the four-wide tree. Each decides which faces to evaluate and evaluates
// them with the face loop's own functions, keeping its winner and its order.

using namespace surface_index_detail;
using namespace lanes;

namespace {

// A Node4's four child boxes in floats, as origin + bytes * step per axis: the build rounded the
// bytes outwards for exactly these operations.
struct Boxes4 {
    F4 lo[3], hi[3];
    explicit Boxes4(const SurfaceIndex::Node4& n) {
        for (int a = 0; a < 3; ++a) {
            const F4 o = splat(n.origin[a]), step = splat(n.step[a]);
            F4 l, h;
            loadBytes8(n.box[a], l, h);
            lo[a] = o + l * step;
            hi[a] = o + h * step;
        }
    }
};

// Four lanes at a time, one per child of a Node4; boxDistance2 does the scalar form's operations in
// the same order, so each lane gives its bits.
inline F4 boxDistance2(const Boxes4& b, const Point3& p) {
    const F4 zero = splat(0.0f);
    F4 d[3];
    for (int a = 0; a < 3; ++a) {
        const F4 o = splat(p[a]);
        d[a] = max(max(b.lo[a] - o, o - b.hi[a]), zero);
    }
    return (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
}

// A face of a child can only pull p if p lies in front of it and straight above it within reach:
// then p - axis * t, for t in [0, reach] its distance from the plane, is within t * spread of the
// face, so within t * spread of the child's box. Per axis that is two linear bounds on t; the
// lanes where some t meets all of them stay open, and `nearest` is the least such t, a lower
// bound on the g of any face of the child (0 where there is no cone).
inline M4 mayLieAbove(const Boxes4& b, const SurfaceIndex::Cone4& c, const Point3& p, float reach, float pad,
                      F4& nearest) {
    const F4 zero = splat(0.0f), spread = loadUShorts(c.spread) * splat(1.0f / SurfaceIndex::kSpreadSteps);
    F4 t0 = zero, t1 = splat(reach + pad);
    M4 ok = allTrue();
    for (int i = 0; i < 3; ++i) {
        const F4 o = splat(p[i]), dir = -(loadShorts(c.axis[i]) * splat(1.0f / SurfaceIndex::kAxisSteps));
        const F4 lo = (b.lo[i] - splat(pad)) - o, hi = (b.hi[i] + splat(pad)) - o;
        // dir t >= lo - spread t and dir t <= hi + spread t.
        const F4 a = dir + spread, bb = dir - spread;
        const F4 qa = lo / a, qb = hi / bb;
        t0 = select(a > zero, max(t0, qa), t0);
        t1 = select(a < zero, min(t1, qa), t1);
        ok &= (a != zero) | (lo <= zero);
        t1 = select(bb > zero, min(t1, qb), t1);
        t0 = select(bb < zero, max(t0, qb), t0);
        ok &= (bb != zero) | (hi >= zero);
    }
    const M4 none = ~(spread <= splat(2.0f));
    nearest = select(none, zero, t0);
    return none | (ok & (t0 <= t1));
}

inline unsigned laneMask(M4 m) { return bits(m); }

// The lanes that hold a child. An empty lane's box distance is infinite, which a bound that
// overflowed to infinity would not exclude.
inline unsigned children(const SurfaceIndex::Node4& n) { return ~equalBits(n.ref, SurfaceIndex::kEmpty) & 15u; }

// The nearest child is searched next; the others wait on the stack, their lines on the way (with
// their cones for a search that reads them).
inline void prefetchChildren(const SurfaceIndex::Node4& n, unsigned open, const SurfaceIndex::Node4* nodes,
                             const SurfaceIndex::Cone4* cones, const SurfaceIndex::Boxed* boxed) {
    static_assert(sizeof(SurfaceIndex::Node4) == 64 && sizeof(SurfaceIndex::Cone4) == 32, "a line, half a line");
    for (int k = 0; k < 4; ++k) {
        if (!(open >> k & 1u)) continue;
        const std::uint32_t ref = n.ref[k];
        if (ref & 15u) {
            // A leaf's faces: every line they touch.
            const std::uintptr_t line = 64;
            std::uintptr_t at = reinterpret_cast<std::uintptr_t>(boxed + (ref >> 4)) & ~(line - 1);
            const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(boxed + (ref >> 4) + (ref & 15u));
            for (; at < end; at += line) prefetch(reinterpret_cast<const void*>(at));
            continue;
        }
        prefetch(nodes + (ref >> 4));
        if (cones) prefetch(cones + (ref >> 4));
    }
}

// A child of a Node4 waiting to be searched, with its box distance when it was pushed.
struct Entry {
    std::uint32_t child, count;
    float dist2;
};

// Pushes the children in `mask` with the nearest last, so that it is searched first and shrinks
// the bound for the others.
inline void pushNearestLast(Entry* stack, int& top, const SurfaceIndex::Node4& n, unsigned mask, F4 dist2) {
    const int first = top;
    for (int k = 0; k < 4; ++k) {
        if (!(mask >> k & 1u)) continue;
        Entry e{n.ref[k] >> 4, n.ref[k] & 15u, lane(dist2, k)};
        int at = top++;
        while (at > first && stack[at - 1].dist2 < e.dist2) {
            stack[at] = stack[at - 1];
            --at;
        }
        stack[at] = e;
    }
}

} // namespace

bool SurfaceIndex::adhesion(const Point3& p, float d, Point3& result) const {
    // No g (a length, or not a number) is below a radius that is not positive: no face pulls.
    if (!(d > 0.0f)) {
        result = Point3(0.0f, 0.0f, 0.0f);
        return true;
    }
    if (declineAll_) return false;
    if (embree_) return adhesionEmbree(p, d, result);
    AdhesionBest w(p, d);
    float limit2 = w.limit * w.limit;
    auto consider = [&](const Tri& t) {
        if (w.consider(t)) limit2 = w.limit * w.limit;
    };
    auto considerBoxed = [&](std::uint32_t i) {
        if (w.considerBoxed(*this, i)) limit2 = w.limit * w.limit;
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
                for (std::uint32_t i = e.child, end = e.child + e.count; i < end; ++i) considerBoxed(i);
                continue;
            }
            const Node4& n = wide_[e.child];
            const Boxes4 boxes(n);
            const F4 dist2 = boxDistance2(boxes, p);
            unsigned open = laneMask(dist2 <= splat(limit2)) & children(n);
            if (!open) continue;
            F4 nearest;
            open &= laneMask(mayLieAbove(boxes, cones_[e.child], p, w.limit, slack(p, w.limit), nearest));
            if (!open) continue;
            prefetchChildren(n, open, wide_.data(), cones_.data(), boxed_.data());
            // Both bound g from below: search the child with the least bound first.
            pushNearestLast(stack, top, n, open, max(dist2, nearest * nearest));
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
        const F4 limit2 = splat(limit * limit);
        std::uint32_t stack[4 * 64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node4& n = wide_[stack[--top]];
            const unsigned open = laneMask(boxDistance2(Boxes4(n), start) <= limit2) & children(n);
            for (int k = 0; k < 4; ++k) {
                if (!(open >> k & 1u)) continue;
                const std::uint32_t ref = n.ref[k], first = ref >> 4;
                if (!(ref & 15u)) {
                    stack[top++] = first;
                    continue;
                }
                for (std::uint32_t i = first, end = first + (ref & 15u); i < end; ++i) {
                    // The replay reads the face's corners: their lines are on the way meanwhile.
                    prefetch(faces_.address(boxed_[i].face));
                    candidates.push_back((std::uint64_t(boxed_[i].face) << 32) | i);
                }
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
            for (std::uint32_t i = e.child, end = e.child + e.count; i < end; ++i) consider(boxedTri(i));
            continue;
        }
        const Node4& n = wide_[e.child];
        const F4 dist2 = boxDistance2(Boxes4(n), p);
        const unsigned open = laneMask(dist2 <= splat(best2)) & children(n);
        prefetchChildren(n, open, wide_.data(), nullptr, boxed_.data());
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
        if (!(low & 0x80000000u)) {
            // The face's first test, from its first corner and normal alone: most candidates
            // fail it, and their other corners are not read.
            const Boxed& b = boxed_[low];
            const Point3 seg = e - start;
            const float t = -((start - boxedCorner0(b)) % b.n) / (seg % b.n);
            if (!(t >= 0.0f && t <= 1.0f)) continue;
        }
        const Tri t = (low & 0x80000000u) ? always_[low & 0x7fffffffu] : boxedTri(low);
        if (surface::collisionFace<true>(t.c0, t.c1, t.c2, t.n, start, e)) climbing = true;
    }
    return climbing;
}

