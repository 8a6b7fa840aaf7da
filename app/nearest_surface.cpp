#include "nearest_surface.h"
#include <embree3/rtcore.h>
#include <cmath>
#include "app_error.h"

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

struct NearestSurface::Embree {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    ~Embree() {
        if (scene) rtcReleaseScene(scene);
        if (device) rtcReleaseDevice(device);
    }
};

NearestSurface::NearestSurface(std::vector<Point3> verts, std::vector<std::uint32_t> triangles) : verts_(std::move(verts)) {
    const size_t n = verts_.size();
    triangles_.reserve(triangles.size());
    for (size_t t = 0; t + 3 <= triangles.size(); t += 3)
        if (triangles[t] < n && triangles[t + 1] < n && triangles[t + 2] < n)
            triangles_.insert(triangles_.end(), {triangles[t], triangles[t + 1], triangles[t + 2]});
    if (triangles_.empty()) return;
    verts_.emplace_back(0.0f, 0.0f, 0.0f);
    embree_ = std::make_unique<Embree>();
    embree_->device = rtcNewDevice(nullptr);
    if (!embree_->device) throw AppError("the exporter cannot start Embree");
    embree_->scene = rtcNewScene(embree_->device);
    // Built once for a few tens of thousands of queries: a fast build beats a tight tree.
    rtcSetSceneBuildQuality(embree_->scene, RTC_BUILD_QUALITY_LOW);
    rtcSetSceneFlags(embree_->scene, RTC_SCENE_FLAG_COMPACT); // the export's memory peak is here
    RTCGeometry g = rtcNewGeometry(embree_->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_LOW); // the scene's quality alone leaves it medium
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, verts_.data(), 0, sizeof(Point3), n);
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles_.data(), 0,
                               3 * sizeof(std::uint32_t), triangles_.size() / 3);
    rtcCommitGeometry(g);
    rtcAttachGeometry(embree_->scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(embree_->scene);
}

NearestSurface::~NearestSurface() = default;

namespace {

struct Query {
    const Point3* verts;
    const std::uint32_t* triangles;
    Point3 best;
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
    return true;
}

} // namespace

Point3 NearestSurface::nearest(const Point3& p, const Point3* onSurface) const {
    if (!embree_) return p;
    Query q{verts_.data(), triangles_.data(), p};
    RTCPointQuery query;
    query.x = p.x, query.y = p.y, query.z = p.z;
    // A hair beyond the known point's distance, so that its own triangle is still found.
    query.radius = onSurface ? std::nextafter(Length(*onSurface - p) * 1.0001f, INFINITY) : INFINITY;
    query.time = 0.0f;
    RTCPointQueryContext context;
    rtcInitPointQueryContext(&context);
    rtcPointQuery(embree_->scene, &query, &context, visit, &q);
    if (onSurface && q.best.x == p.x && q.best.y == p.y && q.best.z == p.z) return nearest(p); // bound too tight
    return q.best;
}
