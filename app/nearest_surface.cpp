#include "nearest_surface.h"
#include <embree3/rtcore.h>
#include <algorithm>
#include <cmath>
#include "app_error.h"
#include "box3.h"

Point3 closestOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
    // By the Voronoi regions of the corners, edges and face.
    const Point3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = DotProd(ab, ap), d2 = DotProd(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const Point3 bp = p - b;
    const float d3 = DotProd(ab, bp), d4 = DotProd(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    const Point3 cp = p - c;
    const float d5 = DotProd(ab, cp), d6 = DotProd(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) return a; // degenerate
    return a + ab * (vb / sum) + ac * (vc / sum);
}

NearestSurface::NearestSurface(std::vector<Point3> verts, std::vector<std::uint32_t> triangles, size_t trianglesPerTree)
    : verts_(std::move(verts)), perTree_(std::max<size_t>(1, trianglesPerTree)) {
    const size_t n = verts_.size();
    triangles.resize(triangles.size() / 3 * 3);
    // Kept as they come when every triangle is whole (the usual case, and a copy less).
    if (std::all_of(triangles.begin(), triangles.end(), [n](std::uint32_t v) { return v < n; })) {
        triangles_ = std::move(triangles);
    } else {
        triangles_.reserve(triangles.size());
        for (size_t t = 0; t + 3 <= triangles.size(); t += 3)
            if (triangles[t] < n && triangles[t + 1] < n && triangles[t + 2] < n)
                triangles_.insert(triangles_.end(), {triangles[t], triangles[t + 1], triangles[t + 2]});
    }
    verts_.emplace_back(0.0f, 0.0f, 0.0f);
}

namespace {

struct Embree {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    Embree() {
        device = rtcNewDevice(nullptr);
        if (!device) throw AppError("the exporter cannot start Embree");
    }
    ~Embree() {
        if (scene) rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    Embree(const Embree&) = delete;
    Embree& operator=(const Embree&) = delete;
    // A tree over `count` triangles given as index triples (kept alive by the caller).
    void build(const std::vector<Point3>& verts, const std::uint32_t* triangles, size_t count) {
        if (scene) rtcReleaseScene(scene);
        scene = rtcNewScene(device);
        // Built once for a few tens of thousands of queries: a fast build beats a tight tree.
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_LOW);
        rtcSetSceneFlags(scene, RTC_SCENE_FLAG_COMPACT); // the export's memory peak is here
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_LOW); // the scene's quality alone leaves it medium
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, verts.data(), 0, sizeof(Point3),
                                   verts.size() - 1);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles, 0,
                                   3 * sizeof(std::uint32_t), count);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
};

struct Query {
    const Point3* verts;
    const std::uint32_t* triangles;
    Point3 best;
    bool hit;
};

bool visit(RTCPointQueryFunctionArguments* args) {
    Query& q = *static_cast<Query*>(args->userPtr);
    const Point3 p(args->query->x, args->query->y, args->query->z);
    const std::uint32_t* t = q.triangles + static_cast<size_t>(args->primID) * 3;
    const Point3 c = closestOnTriangle(p, q.verts[t[0]], q.verts[t[1]], q.verts[t[2]]);
    const float d = Length(c - p);
    if (!(d < args->query->radius)) return false;
    args->query->radius = d; // narrows the rest of the search
    q.best = c;
    q.hit = true;
    return true;
}

// The closest point closer than `radius`, if any.
bool pointQuery(RTCScene scene, const Point3* verts, const std::uint32_t* triangles, const Point3& p, float radius,
                Point3& best) {
    Query q{verts, triangles, p, false};
    RTCPointQuery query;
    query.x = p.x, query.y = p.y, query.z = p.z;
    query.radius = radius;
    query.time = 0.0f;
    RTCPointQueryContext context;
    rtcInitPointQueryContext(&context);
    rtcPointQuery(scene, &query, &context, visit, &q);
    if (q.hit) best = q.best;
    return q.hit;
}

} // namespace

std::vector<std::uint32_t> NearestSurface::near(const std::vector<Point3>& points, const std::vector<std::uint32_t>& which,
                                                float reach, size_t stride) const {
    // Cells of half the reach around the points, grown by three cells each way: every point
    // within 1.5 reaches of a point lies in a grown cell, so that answers within the reach are
    // exact with room for rounding. Larger cells keep a grid over far-flung points small.
    constexpr double kMaxCells = 1 << 20;
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::uint32_t i : which)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], static_cast<double>((&points[i].x)[c]));
            hi[c] = std::max(hi[c], static_cast<double>((&points[i].x)[c]));
        }
    const double guaranteed = 1.5 * static_cast<double>(reach);
    double h = static_cast<double>(reach) / 2.0;
    int k = 3, dims[3];
    for (;;) {
        double cells = 1.0;
        for (int c = 0; c < 3; ++c) cells *= std::floor((hi[c] - lo[c]) / h) + 1.0 + 2.0 * k;
        if (cells <= kMaxCells) break;
        h *= 1.25;
        k = std::max(1, static_cast<int>(std::ceil(guaranteed / h)));
    }
    double origin[3];
    for (int c = 0; c < 3; ++c) {
        dims[c] = static_cast<int>(std::floor((hi[c] - lo[c]) / h)) + 1 + 2 * k;
        origin[c] = lo[c] - k * h;
    }
    const size_t nx = static_cast<size_t>(dims[0]), ny = static_cast<size_t>(dims[1]), nz = static_cast<size_t>(dims[2]);
    auto cellOf = [&](double x, int c) { // -1 below the grid (and for an undefined coordinate), dims above
        const double cell = std::floor((x - origin[c]) / h);
        return cell >= -1.0 ? std::min(cell, static_cast<double>(dims[c])) : -1.0;
    };
    std::vector<std::uint8_t> grid(nx * ny * nz, 0), grown(grid.size(), 0);
    auto at = [&](size_t x, size_t y, size_t z) { return (z * ny + y) * nx + x; };
    for (std::uint32_t i : which)
        grid[at(static_cast<size_t>(cellOf(points[i].x, 0)), static_cast<size_t>(cellOf(points[i].y, 1)),
                static_cast<size_t>(cellOf(points[i].z, 2)))] = 1;
    // Grown by k cells along each axis in turn: a box of 2k + 1 cells around each marked one.
    const size_t steps[3] = {1, nx, nx * ny};
    for (int c = 0; c < 3; ++c) {
        std::fill(grown.begin(), grown.end(), 0);
        for (size_t z = 0; z < nz; ++z)
            for (size_t y = 0; y < ny; ++y)
                for (size_t x = 0; x < nx; ++x) {
                    const size_t i = at(x, y, z);
                    if (!grid[i]) continue;
                    const size_t pos = c == 0 ? x : c == 1 ? y : z;
                    const size_t from = pos >= static_cast<size_t>(k) ? pos - static_cast<size_t>(k) : 0;
                    const size_t to = std::min(pos + static_cast<size_t>(k), static_cast<size_t>(dims[c]) - 1);
                    const size_t first = i - (pos - from) * steps[c];
                    for (size_t q = 0; q <= to - from; ++q) grown[first + q * steps[c]] = 1;
                }
        grid.swap(grown);
    }
    // A triangle is near when a grown cell meets its box; one over more than four cells a side
    // is simply kept.
    const std::int64_t count = static_cast<std::int64_t>((triangles_.size() / 3 + stride - 1) / stride);
    std::vector<std::uint8_t> keep(static_cast<size_t>(count), 0);
#pragma omp parallel for schedule(static) if (count > 65536)
    for (std::int64_t t = 0; t < count; ++t) {
        const std::uint32_t* v = &triangles_[static_cast<size_t>(t) * stride * 3];
        const Point3 &a = verts_[v[0]], &b = verts_[v[1]], &c = verts_[v[2]];
        int from[3], to[3];
        bool outside = false, wide = false;
        for (int d = 0; d < 3; ++d) {
            const double x0 = std::min({(&a.x)[d], (&b.x)[d], (&c.x)[d]}), x1 = std::max({(&a.x)[d], (&b.x)[d], (&c.x)[d]});
            from[d] = static_cast<int>(cellOf(x0, d));
            to[d] = static_cast<int>(cellOf(x1, d));
            outside = outside || to[d] < 0 || from[d] >= dims[d];
            from[d] = std::max(from[d], 0), to[d] = std::min(to[d], dims[d] - 1);
            wide = wide || to[d] - from[d] > 3;
        }
        if (outside) continue;
        bool hit = wide;
        for (int z = from[2]; !hit && z <= to[2]; ++z)
            for (int y = from[1]; !hit && y <= to[1]; ++y)
                for (int x = from[0]; !hit && x <= to[0]; ++x)
                    hit = grid[at(static_cast<size_t>(x), static_cast<size_t>(y), static_cast<size_t>(z))] != 0;
        keep[static_cast<size_t>(t)] = hit ? 1 : 0;
    }
    std::vector<std::uint32_t> out;
    for (size_t t = 0; t < keep.size(); ++t)
        if (keep[t]) out.push_back(static_cast<std::uint32_t>(t * stride));
    return out;
}

std::vector<Point3> NearestSurface::nearest(const std::vector<Point3>& points, float reach) const {
    std::vector<Point3> out(points);
    if (empty() || points.empty()) return out;
    // A point with an infinite or undefined coordinate has no closest point: it stays as it is.
    auto finite = [](const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    Box3 around;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order; // Morton code, point
    for (size_t i = 0; i < points.size(); ++i)
        if (finite(points[i])) around += points[i], order.emplace_back(0u, static_cast<std::uint32_t>(i));
    // Beyond the box around the mesh and the points, every triangle is within reach.
    Box3 box = around;
    for (size_t v = 0; v + 1 < verts_.size(); ++v) box += verts_[v];
    const float whole = Length(box.pmax - box.pmin);
    float r = reach > 0.0f && std::isfinite(reach) ? reach : whole;
    // Asked in Morton order, so that each answer is close to the next.
    const Point3 size = around.pmax - around.pmin;
    auto spread = [](std::uint32_t x) { // ten bits to every third of thirty
        x &= 0x3ff;
        x = (x | x << 16) & 0x30000ff, x = (x | x << 8) & 0x300f00f, x = (x | x << 4) & 0x30c30c3, x = (x | x << 2) & 0x9249249;
        return x;
    };
    for (auto& [code, i] : order)
        for (int c = 0; c < 3; ++c) {
            const float ext = (&size.x)[c];
            const float t = ext > 0.0f ? ((&points[i].x)[c] - (&around.pmin.x)[c]) / ext : 0.0f;
            code |= spread(static_cast<std::uint32_t>(std::clamp(t, 0.0f, 1.0f) * 1023.0f)) << c;
        }
    std::sort(order.begin(), order.end());
    std::vector<std::uint32_t> pending(order.size());
    for (size_t i = 0; i < pending.size(); ++i) pending[i] = order[i].second;
    Embree embree;
    std::vector<std::uint32_t> tris;
    while (!pending.empty()) {
        const size_t triCount = triangles_.size() / 3;
        // Leaves all over the mesh need most of it: then the whole tree, searched without limit,
        // answers every point at once (a sample of the triangles tells).
        constexpr size_t kSample = 64;
        bool all = !(r < whole) || near(points, pending, r, kSample).size() * kSample * 2 > triCount;
        std::vector<std::uint32_t> chosen;
        if (!all) chosen = near(points, pending, r, 1);
        all = all || chosen.size() == triCount;
        const std::uint32_t* triangles = triangles_.data();
        if (!all) {
            tris.resize(chosen.size() * 3);
            for (size_t t = 0; t < chosen.size(); ++t)
                std::copy_n(&triangles_[static_cast<size_t>(chosen[t]) * 3], 3, &tris[t * 3]);
            triangles = tris.data();
        }
        std::vector<std::uint8_t> found(pending.size(), 0);
        std::vector<float> farthest(pending.size(), 0.0f); // an answer of the round beyond its reach
        const size_t setCount = all ? triCount : chosen.size();
        if (setCount > 0) {
            const float cap = all ? INFINITY : r;
            const std::int64_t count = static_cast<std::int64_t>(pending.size());
            // Each point's best answer so far is its search radius in the next tree.
            std::vector<Point3> best(pending.size());
            std::vector<float> bestDist(pending.size(), INFINITY);
            for (size_t first = 0; first < setCount; first += perTree_) {
                const std::uint32_t* chunk = triangles + first * 3;
                embree.build(verts_, chunk, std::min(perTree_, setCount - first));
#pragma omp parallel if (count > 1024)
                {
                    // Points that follow each other lie side by side: the last answer bounds the search.
                    Point3 last;
                    bool haveLast = false;
                    // Large chunks: a chunk's first search has no bound from a previous answer.
#pragma omp for schedule(dynamic, 2048)
                    for (std::int64_t k = 0; k < count; ++k) {
                        const size_t at = static_cast<size_t>(k);
                        const Point3& p = points[pending[at]];
                        Point3 got;
                        bool hit;
                        if (bestDist[at] < INFINITY) {
                            // Only a strictly closer point of this part of the mesh replaces the answer.
                            hit = pointQuery(embree.scene, verts_.data(), chunk, p, bestDist[at], got);
                        } else {
                            // A hair beyond the last answer's distance, so that its own triangle is still found.
                            const float bound = haveLast ? std::nextafter(Length(last - p) * 1.0001f, INFINITY) : INFINITY;
                            hit = pointQuery(embree.scene, verts_.data(), chunk, p, bound, got);
                            if (!hit && bound < INFINITY) hit = pointQuery(embree.scene, verts_.data(), chunk, p, INFINITY, got);
                        }
                        if (!hit) continue;
                        last = got;
                        haveLast = true;
                        best[at] = got;
                        bestDist[at] = Length(got - p);
                    }
                }
            }
            for (size_t k = 0; k < pending.size(); ++k) {
                if (!(bestDist[k] < INFINITY)) continue;
                // Closer than the reach, no triangle left out is closer; farther, it bounds how
                // far the next round must look.
                if (bestDist[k] < cap) out[pending[k]] = best[k], found[k] = 1;
                else farthest[k] = bestDist[k];
            }
        }
        if (all) break;
        std::vector<std::uint32_t> left;
        float next = 0.0f;
        for (size_t k = 0; k < pending.size(); ++k)
            if (!found[k]) left.push_back(pending[k]), next = std::max(next, farthest[k]);
        pending.swap(left);
        r = next > 0.0f ? std::nextafter(next * 1.0001f, INFINITY) : r * 4.0f;
    }
    return out;
}
