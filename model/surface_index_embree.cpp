/*
 * Answers closest-point, adhesion and collision queries by having Embree visit the boxes within a
 * radius and call back once per box. The closest-point and adhesion callbacks evaluate the face
 * and shrink the radius as the answer improves, while the collision callback only gathers
 * candidates for replayCollisions. Faces in always_ are not in the scene, so each query handles
 * them itself before the search starts. Without TENDRILLA_HAVE_EMBREE the same functions exist as
 * stubs that build no scene and return false.
 */
#include "model/surface_index.h"
#include "model/surface_index_detail.h"
#ifdef TENDRILLA_HAVE_EMBREE
#include <embree3/rtcore.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#endif

// The Embree backend: Embree's point query over the same inflated boxes as the tree, with the
// faces evaluated and the winner kept as the tree's queries do.

using namespace surface_index_detail;

#ifdef TENDRILLA_HAVE_EMBREE
// Embree over our own inflated boxes (a user geometry): its triangle boxes would cull faces whose
// inside test accepts a foot just outside them. Primitive i is the i-th boxed face.
struct EmbreeScene {
    // Both stay null until build fills them, so the destructor can also clean up a half-built
    // scene.
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    ~EmbreeScene() {
        if (scene) rtcReleaseScene(scene);
        if (device) rtcReleaseDevice(device);
    }

    // Returns null on failure. The geometry keeps a bare pointer into refs, which bounds reads
    // during the commit, so refs must outlive this call; the query callbacks use only primID.
    static std::shared_ptr<const EmbreeScene> build(const std::vector<Ref>& refs) {
#if defined(__SSE__)
        // The queries' bits depend on the thread's float modes (denormals); the build may run
        // Embree's tasks on this thread, so keep them as they were.
        struct KeepCsr {
            // Declared before e, so on a failed build the modes are restored after the scene and
            // device are released.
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
        // The scene took its own reference when the geometry was attached, so this drops only
        // ours.
        rtcReleaseGeometry(g);
        rtcSetSceneBuildQuality(e->scene, RTC_BUILD_QUALITY_MEDIUM);
        rtcCommitScene(e->scene);
        // The device holds its first error until it is read, so one check covers all the calls
        // above.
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
    const SurfaceIndex* index;
};

// Returning true tells Embree that the radius changed, so it must go with the write to
// args->query->radius.
bool embreeAdhesionFace(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<EmbreeAdhesion*>(args->userPtr);
    if (!q->w.considerBoxed(*q->index, args->primID)) return false;
    args->query->radius = q->w.limit;
    return true;
}

struct EmbreeCollision {
    std::vector<std::uint64_t>* candidates;
    const SurfaceIndex* index;
};

bool embreeCollisionFace(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<EmbreeCollision*>(args->userPtr);
    // The face number sits in the high half, so keys compare by face first: face 5, primitive 3
    // gives 5 * 2^32 + 3.
    q->candidates->push_back((std::uint64_t(q->index->boxed(args->primID).face) << 32) | args->primID);
    // The radius never shrinks here: every box in reach has to be collected.
    return false;
}

struct EmbreeClosest {
    ClosestBest w;
    const SurfaceIndex* index;
};

bool embreeClosestFace(RTCPointQueryFunctionArguments* args) {
    auto* q = static_cast<EmbreeClosest*>(args->userPtr);
    if (!q->w.consider(q->index->boxedTri(args->primID))) return false;
    args->query->radius = q->w.limit;
    return true;
}

} // namespace

bool SurfaceIndex::embreeAvailable() { return true; }

// The result is left untouched when nothing is strictly nearer than maxDistance.
bool SurfaceIndex::closestPointEmbree(const Point3& p, float maxDistance, Point3& result) const {
    EmbreeClosest q{ClosestBest(p, maxDistance), this};
    // Done first, since a hit here narrows the radius the search starts with.
    for (const Tri& t : always_) q.w.consider(t);
    embree_->query(p, q.w.limit, embreeClosestFace, &q);
    if (q.w.found) result = q.w.point;
    return q.w.found;
}

// False means declined, with the result unwritten. True means answered, even when no face won and
// the result is zero.
bool SurfaceIndex::adhesionEmbree(const Point3& p, float d, Point3& result) const {
    const float reach = std::sqrt(boxDistance2(bounds_, p)) + d + rootDiag_;
    // Written as a negation so that a NaN reach is declined too. With box distance 2, d 1 and
    // rootDiag_ 5, reach is 8 and farLimit_ must exceed 8.
    if (!(reach < farLimit_)) return false;
    EmbreeAdhesion q{AdhesionBest(p, d), this};
    for (const Tri& t : always_) q.w.consider(t);
    embree_->query(p, q.w.limit, embreeAdhesionFace, &q);
    result = q.w.result(d);
    return true;
}

bool SurfaceIndex::collisionEmbree(const Point3& start, Point3& e, bool& climbing) const {
    const float r = Length(e - start);
    const float reach = std::sqrt(boxDistance2(bounds_, start)) + r + rootDiag_;
    if (!(reach < farLimit_)) return false;
    // Keeps its capacity between calls on a thread, hence the clear.
    thread_local std::vector<std::uint64_t> candidates;
    candidates.clear();
    // Bit 31 marks an index into always_ rather than a boxed face; boxed indices stay below 2^28
    // and cannot set it.
    for (size_t i = 0; i < always_.size(); ++i)
        candidates.push_back((std::uint64_t(always_[i].face) << 32) | (std::uint64_t(1) << 31) | i);
    EmbreeCollision q{&candidates, this};
    // The path from start to e lies within r of start, so the box of any face it crosses is in
    // reach.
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

// Null stands both for a failed build and for Embree not being built in.
std::shared_ptr<const EmbreeScene> buildEmbreeScene(const std::vector<Ref>& refs) { return EmbreeScene::build(refs); }
