/*
 * Answers adhesion and collision queries by testing a mesh's faces in order. The growth forms ask
 * the surface's index first and run the face loop when there is no index, the mode is Reference,
 * or the index returns false. The script forms read a node's mesh through ScriptSurface, transform
 * its vertices, and use the area-based inside test in place of the barycentric one.
 */
#include "model/surface_queries.h"
#include "model/climb_surface.h"
#include "host/object.h"
#include "model/surface_index.h"
#include "host/tab.h"

using surface::adhesionFace;
using surface::collisionFace;
using surface::hasArea;

Point3 surfaceAdhesion(const ClimbSurface* s, const Point3& p, float d) {
    Point3 result(0.0f, 0.0f, 0.0f);
    if (!s) return result;
    if (s->index && surfaceQueryMode() != SurfaceQueryMode::Reference && s->index->adhesion(p, d, result)) return result;
    float best = d;
    const std::vector<Point3>& v = s->worldVerts();
    for (size_t i = 0; i < s->faces.size(); ++i) {
        const std::array<DWORD, 3> f = s->faces[i];
        const Point3 &c0 = v[f[0]], &c1 = v[f[1]], &c2 = v[f[2]];
        Point3 cross;
        if (!hasArea(c0, c1, c2, cross)) continue;
        Point3 n = FNormalize(cross);
        float g;
        Point3 dir;
        if (!adhesionFace<true>(c0, c1, c2, n, p, g, dir)) continue;
        // The strict test lets the earlier face win a tie and excludes a face at exactly d. With d
        // = 2 and g = 0.5 the pull has length 0.75, and a later face with g = 0.5 leaves it alone.
        // If d is zero or negative no face passes, so the division by d is not reached.
        if (g < best) {
            result = dir * (1.0f - g / d);
            best = g;
        }
    }
    return result;
}

bool surfaceCollision(const ClimbSurface* s, const Point3& start, Point3& e) {
    bool climbing = false;
    if (!s) return climbing;
    // A false return has to leave e and climbing as they were, because the loop below carries on
    // with both.
    if (s->index && surfaceQueryMode() != SurfaceQueryMode::Reference && s->index->collision(start, e, climbing)) return climbing;
    const std::vector<Point3>& v = s->worldVerts();
    for (size_t i = 0; i < s->faces.size(); ++i) {
        const std::array<DWORD, 3> f = s->faces[i];
        const Point3 &c0 = v[f[0]], &c1 = v[f[1]], &c2 = v[f[2]];
        Point3 cross;
        if (!hasArea(c0, c1, c2, cross)) continue;
        if (collisionFace<true>(c0, c1, c2, FNormalize(cross), start, e)) climbing = true;
    }
    return climbing;
}

namespace {

// What the script forms read of a node: its triangle mesh and object-to-world transform at
// time 0. Nothing is converted; only triangle-mesh objects (and classes derived from them) count.
struct ScriptSurface {
    // Stays null when the constructor returns early. worldVerts dereferences it unchecked, so
    // callers test it first.
    const Mesh* mesh = nullptr;
    Matrix3 tm;

    explicit ScriptSurface(INode* node) {
        if (!node) return;
        ObjectState os = node->EvalWorldState(0, TRUE);
        Object* obj = os.obj;
        if (!obj || obj->SuperClassID() != GEOMOBJECT_CLASS_ID || !obj->IsSubClassOf(triObjectClassID)) return;
        mesh = &static_cast<TriObject*>(obj)->GetMesh();
        Interval valid = FOREVER;
        tm = node->GetObjectTM(0, &valid);
    }

    void worldVerts(Tab<Point3>& out) const {
        // Append adds at the end, so emptying first lets computeCollision refill one Tab on every
        // pass.
        out.ZeroCount();
        out.Resize(mesh->getNumVerts());
        for (const Point3& p : mesh->verts) out.Append(p * tm);
    }
};

// Corner positions through the host's Tab, which raises its range error for a bad index.
inline const Point3& cornerOf(const Tab<Point3>& verts, DWORD index) {
    return verts[index > 0x7fffffffu ? -1 : static_cast<int>(index)];
}

} // namespace

Point3 computeAdhesion(INode* object, float maxAdhesionDistance, const Point3& pos) {
    Point3 result(0.0f, 0.0f, 0.0f);
    ScriptSurface surf(object);
    if (!surf.mesh) return result;
    Tab<Point3> verts;
    surf.worldVerts(verts);
    float best = maxAdhesionDistance;
    for (const Face& f : surf.mesh->faces) {
        const Point3 &c0 = cornerOf(verts, f.v[0]), &c1 = cornerOf(verts, f.v[1]), &c2 = cornerOf(verts, f.v[2]);
        Point3 cross;
        if (!hasArea(c0, c1, c2, cross)) continue;
        Point3 n = Normalize(cross);
        float g;
        Point3 dir;
        if (!adhesionFace<false>(c0, c1, c2, n, pos, g, dir)) continue;
        if (g < best) {
            result = dir * (1.0f - g / maxAdhesionDistance);
            best = g;
        }
    }
    return result;
}

BOOL computeCollision(const Point3& oldPos, Point3& newPos, INode* object, BOOL& climbingState) {
    climbingState = FALSE;
    ScriptSurface surf(object);
    if (!surf.mesh) return TRUE;
    // The start may alias the end (both by reference from a script): keep the start fixed.
    const Point3 start = oldPos;
    Tab<Point3> verts;
    for (int passes = 0;; ++passes) {
        surf.worldVerts(verts);
        bool hit = false;
        for (const Face& f : surf.mesh->faces) {
            const Point3 &c0 = cornerOf(verts, f.v[0]), &c1 = cornerOf(verts, f.v[1]), &c2 = cornerOf(verts, f.v[2]);
            Point3 cross;
            if (!hasArea(c0, c1, c2, cross)) continue;
            // newPos carries over from face to face and pass to pass, so each test uses the latest
            // mirrored end. climbingState stays TRUE once set, while hit covers the current pass
            // only.
            if (collisionFace<false>(c0, c1, c2, Normalize(cross), start, newPos)) {
                climbingState = TRUE;
                hit = true;
            }
        }
        // Tested before hit: a sixth pass (passes == 5) that crosses nothing still gives TRUE, but
        // the seventh gives FALSE whatever it met. newPos keeps its last mirrored value.
        if (passes > 5) return FALSE;
        if (!hit) return TRUE;
    }
}
