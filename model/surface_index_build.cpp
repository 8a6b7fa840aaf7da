#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstddef>
#include "model/lanes4.h"
#include "model/surface_index.h"
#include "model/surface_index_detail.h"
#include "model/surface_queries.h"

// The index's build: faces boxed or always tested, the binned-SAH binary tree built in parallel,
// and its collapse into the four-wide tree the queries search, with the children's normal cones.

using namespace surface_index_detail;
using namespace lanes;

// One axis of a Node4's frame: the origin is the children's lowest lo, and the step the least
// (within a few ulps) for which 255 steps reach their highest hi. Each child's lo byte is the
// largest whose value is at or below its lo, its hi byte the smallest at or above its hi, tested
// with the very operations the queries decode them with.
void surface_index_detail::quantizeAxis(const float* lo, const float* hi, int n, float& origin, float& step,
                                        std::uint8_t* qlo, std::uint8_t* qhi) {
    float o = INFINITY, top = -INFINITY;
    for (int k = 0; k < n; ++k) {
        o = std::min(o, lo[k]);
        top = std::max(top, hi[k]);
    }
    float st = static_cast<float>((static_cast<double>(top) - o) / 255.0);
    auto at = [&](int q) { return o + static_cast<float>(q) * st; };
    while (at(255) < top) st = std::max(std::nextafter(st, INFINITY), st * (1.0f + 0x1p-12f));
    origin = o;
    step = st;
    // The first guess may be a byte off either way; the tests after it decide.
    const float inv = st > 0.0f ? 1.0f / st : 0.0f;
    for (int k = 0; k < 4; ++k) {
        if (k >= n || st == 0.0f) {
            qlo[k] = qhi[k] = 0; // an empty lane, or every box is the one point o on this axis
            continue;
        }
        int a = static_cast<int>(std::min(255.0f, std::max(0.0f, (lo[k] - o) * inv)));
        while (a > 0 && at(a) > lo[k]) --a;
        while (a < 255 && at(a + 1) <= lo[k]) ++a;
        int b = static_cast<int>(std::min(255.0f, std::max(0.0f, (hi[k] - o) * inv)));
        while (b < 255 && at(b) < hi[k]) ++b;
        while (b > 0 && at(b - 1) >= hi[k]) --b;
        qlo[k] = static_cast<std::uint8_t>(a);
        qhi[k] = static_cast<std::uint8_t>(b);
    }
}

namespace {

// Bounds in lanes; the fourth lane is never read.
struct Bounds4 {
    // Starts inverted, so the first grow() takes over its argument and growing by a still empty
    // box changes nothing; the bin sweeps rely on this when they merge empty bins.
    F4 lo = splat(INFINITY), hi = splat(-INFINITY);
    void grow(F4 l, F4 h) {
        lo = min(lo, l);
        hi = max(hi, h);
    }
    // Half the surface is enough because the costs only compare ratios and sums of areas. An empty
    // box has an extent of minus infinity and yields 0; one axis tells, since grow() fills all of
    // them together.
    float halfArea() const {
        const F4 d = hi - lo;
        const float d0 = lane(d, 0), d1 = lane(d, 1), d2 = lane(d, 2);
        if (!(d0 >= 0.0f)) return 0.0f;
        return d0 * d1 + d1 * d2 + d2 * d0;
    }
};

// The same bounds in plain floats, for code that picks an axis by index or copies into a Node.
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

} // namespace

struct SurfaceIndexBuilder {
    std::vector<Ref> refs;
    // Binary nodes: the root first, then each inner node's two children side by side, taken from
    // `next` as the (parallel) build splits. A leaf's count is its faces, refs[index ..
    // index + count); an inner node's is kInner with its left child's faces, its children nodes
    // index and index + 1. Allocated for the most nodes a tree can have (2n - 1) but left
    // uninitialised, so that only the pages of the nodes made are ever touched.
    static constexpr std::uint32_t kInner = 1u << 31;
    std::unique_ptr<SurfaceIndex::Node[]> nodes;
    std::atomic<std::uint32_t> next{1};

    void build(size_t begin, size_t end, std::uint32_t at, int depth) {
        Bounds4 box4, centres4;
        const F4 half = splat(0.5f);
        for (size_t i = begin; i < end; ++i) {
            const F4 l = refs[i].loLanes(), h = refs[i].hiLanes();
            box4.grow(l, h);
            const F4 c = (l + h) * half;
            centres4.grow(c, c);
        }
        Bounds box, centres;
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = lane(box4.lo, a), box.hi[a] = lane(box4.hi, a);
            centres.lo[a] = lane(centres4.lo, a), centres.hi[a] = lane(centres4.hi, a);
        }
        SurfaceIndex::Node& node = nodes[at];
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
        const F4 origin = make(centres.lo[0], centres.lo[1], centres.lo[2], 0.0f), scale = make(scales[0], scales[1], scales[2], 0.0f);
        Bounds4 bins[3][kBins];
        size_t counts[3][kBins] = {};
        for (size_t i = begin; i < end; ++i) {
            const F4 l = refs[i].loLanes(), h = refs[i].hiLanes();
            const F4 t = ((l + h) * half - origin) * scale;
            for (int a = 0; a < 3; ++a) {
                const int b = std::min(kBins - 1, static_cast<int>(lane(t, a)));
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
        const std::uint32_t left = next.fetch_add(2, std::memory_order_relaxed);
        nodes[at].count = kInner | static_cast<std::uint32_t>(mid - begin);
        nodes[at].index = left;
#pragma omp task default(shared) if (mid - begin > 16384)
        build(begin, mid, left, depth + 1);
        build(mid, end, left + 1, depth + 1);
#pragma omp taskwait
    }

    bool leaf(std::uint32_t i) const { return !(nodes[i].count & kInner); }
    float area(std::uint32_t i) const {
        const SurfaceIndex::Node& n = nodes[i];
        float dx = n.hi[0] - n.lo[0], dy = n.hi[1] - n.lo[1], dz = n.hi[2] - n.lo[2];
        return dx * dy + dy * dz + dz * dx;
    }

    // A binary node and the run of boxed faces below it (children split their parent's run).
    struct Kid {
        std::uint32_t node, first, end;
    };
    // The kids a four-wide node takes for a binary node: its children, opened largest first.
    int gather(const Kid& binary, Kid (&kids)[4]) const {
        int n = 0;
        auto open = [&](const Kid& k, Kid& left, Kid& right) {
            const SurfaceIndex::Node& b = nodes[k.node];
            const std::uint32_t mid = k.first + (b.count & ~kInner);
            left = {b.index, k.first, mid};
            right = {b.index + 1, mid, k.end};
        };
        if (leaf(binary.node)) {
            kids[n++] = binary; // a tree of one leaf
        } else {
            open(binary, kids[0], kids[1]);
            n = 2;
        }
        while (n < 4) {
            int at = -1;
            for (int k = 0; k < n; ++k)
                if (!leaf(kids[k].node) && (at < 0 || area(kids[k].node) > area(kids[at].node))) at = k;
            if (at < 0) break;
            const Kid parent = kids[at];
            open(parent, kids[at], kids[n++]);
        }
        return n;
    }

    // Each Node4 takes a binary node's children and opens the largest inner ones until it holds
    // four: fewer, wider visits, each testing four boxes at once. After the collapse, in parallel,
    // each child's box is put in bytes (from its binary node, which is freed next) and then its
    // normal cone is measured over its faces: the axis is the mean of the normals, as stored in
    // 16-bit steps, and the spread the largest chord from that axis to a normal, measured in
    // double and rounded up.
    void collapse(SurfaceIndex& index, std::uint32_t faces) {
        std::vector<SurfaceIndex::Node4>& wide = index.wide_;
        // Counted first, so that the nodes are allocated once at their size.
        const Kid root{0, 0, faces};
        size_t total = 1;
        {
            std::vector<Kid> stack{root};
            while (!stack.empty()) {
                const Kid k = stack.back();
                stack.pop_back();
                Kid kids[4];
                const int n = gather(k, kids);
                for (int c = 0; c < n; ++c)
                    if (!leaf(kids[c].node)) {
                        ++total;
                        stack.push_back(kids[c]);
                    }
            }
        }
        wide.clear();
        wide.reserve(total);
        // Until its box is put in bytes, each child's binary node waits in the node's frame.
        static_assert(offsetof(SurfaceIndex::Node4, ref) >= 4 * sizeof(std::uint32_t), "room for four nodes");
        struct Item {
            Kid binary;
            std::uint32_t wide;
            int depth;
        };
        std::vector<Item> todo{{root, 0, 1}};
        wide.emplace_back();
        index.depth_ = 0;
        while (!todo.empty()) {
            const Item it = todo.back();
            todo.pop_back();
            index.depth_ = std::max(index.depth_, it.depth);
            Kid kids[4];
            const int n = gather(it.binary, kids);
            SurfaceIndex::Node4 w{};
            std::uint32_t binary[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                w.ref[k] = SurfaceIndex::kEmpty;
                if (k >= n) continue;
                binary[k] = kids[k].node;
                if (leaf(kids[k].node)) {
                    w.ref[k] = kids[k].first << 4 | (kids[k].end - kids[k].first);
                } else {
                    // Children come after their parent: the runs below are summed up backwards.
                    const std::uint32_t child = static_cast<std::uint32_t>(wide.size());
                    w.ref[k] = child << 4;
                    wide.emplace_back();
                    todo.push_back({kids[k], child, it.depth + 1});
                }
            }
            std::memcpy(&w, binary, sizeof binary);
            wide[it.wide] = w;
        }

        const std::int64_t count = static_cast<std::int64_t>(wide.size());
        const bool parallel = faces > 65536;
#pragma omp parallel for schedule(dynamic, 64) if (parallel)
        for (std::int64_t i = 0; i < count; ++i) {
            SurfaceIndex::Node4& w = wide[static_cast<size_t>(i)];
            std::uint32_t binary[4];
            std::memcpy(binary, &w, sizeof binary);
            int n = 0;
            while (n < 4 && w.ref[n] != SurfaceIndex::kEmpty) ++n; // the children come first
            for (int a = 0; a < 3; ++a) {
                float lo[4], hi[4];
                for (int k = 0; k < n; ++k) {
                    lo[k] = nodes[binary[k]].lo[a];
                    hi[k] = nodes[binary[k]].hi[a];
                }
                quantizeAxis(lo, hi, n, w.origin[a], w.step[a], w.box[a], w.box[a] + 4);
            }
        }
        nodes.reset();

        // Each node's run of faces: its leaves' runs and its inner children's, joined.
        std::vector<std::array<std::uint32_t, 2>> runs(static_cast<size_t>(count));
        auto runOf = [&](std::uint32_t ref) -> std::array<std::uint32_t, 2> {
            if (ref & 15u) return {ref >> 4, (ref >> 4) + (ref & 15u)};
            return runs[ref >> 4];
        };
        for (std::int64_t i = count - 1; i >= 0; --i) {
            const SurfaceIndex::Node4& w = wide[static_cast<size_t>(i)];
            std::array<std::uint32_t, 2> r{~0u, 0u};
            for (int k = 0; k < 4 && w.ref[k] != SurfaceIndex::kEmpty; ++k) {
                const std::array<std::uint32_t, 2> c = runOf(w.ref[k]);
                r = {std::min(r[0], c[0]), std::max(r[1], c[1])};
            }
            runs[static_cast<size_t>(i)] = r;
        }

        std::vector<SurfaceIndex::Cone4>& cones = index.cones_;
        cones.assign(static_cast<size_t>(count), SurfaceIndex::Cone4{});
        const double kMaxChord = 1.36; // about 1.5 radians: wider cones barely cull
        const std::vector<SurfaceIndex::Boxed>& boxed = index.boxed_;
#pragma omp parallel for schedule(dynamic, 64) if (parallel)
        for (std::int64_t i = 0; i < count; ++i) {
            const SurfaceIndex::Node4& w = wide[static_cast<size_t>(i)];
            SurfaceIndex::Cone4& cone = cones[static_cast<size_t>(i)];
            for (int k = 0; k < 4; ++k) {
                std::int16_t axis[3] = {0, 0, 0};
                std::uint16_t spread = SurfaceIndex::kNoCone;
                if (w.ref[k] != SurfaceIndex::kEmpty) {
                    const std::array<std::uint32_t, 2> run = runOf(w.ref[k]);
                    double sum[3] = {0.0, 0.0, 0.0};
                    for (std::uint32_t f = run[0]; f < run[1]; ++f)
                        for (int a = 0; a < 3; ++a) sum[a] += boxed[f].n[a];
                    const double l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                    if (l > 1e-12) {
                        // The chords are measured from the axis as the query decodes it.
                        double decoded[3];
                        for (int a = 0; a < 3; ++a) {
                            const double q = std::round(sum[a] / l * SurfaceIndex::kAxisSteps);
                            axis[a] = static_cast<std::int16_t>(std::max(-32767.0, std::min(32767.0, q)));
                            decoded[a] = static_cast<double>(static_cast<float>(axis[a]) * (1.0f / SurfaceIndex::kAxisSteps));
                        }
                        double ch2 = 0.0;
                        for (std::uint32_t f = run[0]; f < run[1] && ch2 <= kMaxChord * kMaxChord; ++f) {
                            const Point3& nf = boxed[f].n;
                            const double dx = nf.x - decoded[0], dy = nf.y - decoded[1], dz = nf.z - decoded[2];
                            ch2 = std::max(ch2, dx * dx + dy * dy + dz * dz);
                        }
                        const double ch = std::sqrt(ch2) + 1e-5; // room for the rounding of the query's floats
                        // Steps of a power of two decode exactly; one more than the chord's.
                        if (ch <= kMaxChord) spread = static_cast<std::uint16_t>(std::floor(ch * SurfaceIndex::kSpreadSteps) + 1.0);
                    }
                    if (spread == SurfaceIndex::kNoCone) axis[0] = axis[1] = axis[2] = 0;
                }
                for (int a = 0; a < 3; ++a) cone.axis[a][k] = axis[a];
                cone.spread[k] = spread;
            }
        }
    }
};

// Reports what was built, not what was asked for: an index whose Embree scene could not be made,
// or that has no boxed faces, answers Tree.
SurfaceIndex::Backend SurfaceIndex::backend() const { return embree_ ? Backend::Embree : Backend::Tree; }

std::shared_ptr<const SurfaceIndex> SurfaceIndex::build(const std::vector<Point3>& verts, const FaceList& faces) {
    return build(verts, faces, surfaceQueryMode() == SurfaceQueryMode::Embree ? Backend::Embree : Backend::Tree);
}

std::shared_ptr<const SurfaceIndex> SurfaceIndex::build(const std::vector<Point3>& verts, const FaceList& faces,
                                                         Backend backend) {
    auto index = std::make_shared<SurfaceIndex>();
    struct Info {
        double lo[3], hi[3];
        double longest, height, magnitude;
        bool finite;
    };
    // Face f as the queries keep it; false for a face without area, which the face loop skips too.
    auto triOf = [&](size_t f, Tri& t) {
        const Point3 &c0 = verts[faces.corner(f, 0)], &c1 = verts[faces.corner(f, 1)], &c2 = verts[faces.corner(f, 2)];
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
    // Each face's box is written at the face's own place and the boxed ones are then packed in
    // mesh order: one array at its final size, no per-thread parts to join.
    enum : unsigned char { kNoArea, kBoxed, kAlways };
    std::vector<unsigned char> kind(faces.size(), kNoArea);
    b.refs.resize(faces.size());
#pragma omp parallel for schedule(static) reduction(min : minHeight) if (parallel)
    for (std::int64_t f = 0; f < count; ++f) {
        Tri t;
        Info in;
        if (!triOf(static_cast<size_t>(f), t)) continue;
        infoOf(t, in);
        const bool boxed = in.finite && in.height >= diag * 0x1p-16 && in.longest <= in.height * 0x1p16 &&
                           in.longest >= in.magnitude * eps * 0x1p8;
        if (!boxed) {
            kind[static_cast<size_t>(f)] = kAlways;
            continue;
        }
        const double cond = in.longest / in.height;
        const double margin = in.longest * (0x1p-8 + std::min(1.0, 0x1p6 * eps * cond)) + 0x1p6 * eps * in.magnitude;
        Ref& r = b.refs[static_cast<size_t>(f)];
        for (int a = 0; a < 3; ++a) {
            r.lo[a] = std::nextafter(static_cast<float>(in.lo[a] - margin), -INFINITY);
            r.hi[a] = std::nextafter(static_cast<float>(in.hi[a] + margin), INFINITY);
        }
        r.tri = static_cast<std::uint32_t>(f);
        kind[static_cast<size_t>(f)] = kBoxed;
        minHeight = std::min(minHeight, in.height);
    }
    size_t boxedCount = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (kind[f] == kBoxed) {
            b.refs[boxedCount++] = b.refs[f];
        } else if (kind[f] == kAlways) {
            Tri t;
            triOf(f, t);
            index->always_.push_back(t);
        }
    }
    b.refs.resize(boxedCount);
    release(kind);
    // Faces in leaf order (or mesh order for Embree) with their normals, rebuilt from the mesh:
    // the same bits.
    index->verts_ = verts.data();
    index->faces_ = faces;
    // The references are let go first, their faces' numbers kept (a quarter of a boxed face each),
    // so that the references and the boxed faces are never held at once.
    auto fillBoxed = [&] {
        const std::int64_t n = static_cast<std::int64_t>(b.refs.size());
        std::vector<std::uint32_t> order(b.refs.size());
#pragma omp parallel for schedule(static) if (parallel)
        for (std::int64_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = b.refs[static_cast<size_t>(i)].tri;
        release(b.refs);
        index->boxed_.resize(order.size());
#pragma omp parallel for schedule(static) if (parallel)
        for (std::int64_t i = 0; i < n; ++i) {
            Tri t{};
            triOf(order[static_cast<size_t>(i)], t);
            index->boxed_[static_cast<size_t>(i)] = {t.n, t.face};
        }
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
    if (backend == Backend::Embree && (index->embree_ = buildEmbreeScene(b.refs))) {
        // Primitive i is boxed face i, in mesh order.
        fillBoxed();
        return index;
    }
    // Each step's input is freed once used: the build's peak is most of a run's memory.
    b.nodes.reset(new Node[2 * b.refs.size() - 1]);
    // Threads pay off only for large meshes; starting them costs more than a small build.
#pragma omp parallel if (b.refs.size() > 65536)
#pragma omp single
    b.build(0, b.refs.size(), 0, 0);
    fillBoxed();
    b.collapse(*index, static_cast<std::uint32_t>(index->boxed_.size()));
    return index;
}

SurfaceIndex::Stats SurfaceIndex::stats() const {
    Stats s;
    s.faces = boxed_.size() + always_.size();
    s.alwaysTested = always_.size();
    s.nodes = wide_.size();
    for (const Node4& n : wide_)
        for (int k = 0; k < 4; ++k) s.leaves += n.ref[k] != kEmpty && (n.ref[k] & 15u) ? 1 : 0;
    s.depth = depth_;
    s.bytes = sizeof(SurfaceIndex) + wide_.capacity() * sizeof(Node4) + cones_.capacity() * sizeof(Cone4) +
              boxed_.capacity() * sizeof(Boxed) +
              always_.capacity() * sizeof(Tri);
    return s;
}

