/*
 * Turns a triangle mesh and a transform into a surface: world-space vertices, a face list and a
 * search index. The shared-pointer build reads the mesh's faces in place when all corners are in
 * range, and otherwise hands over to the copying build. Both complete vertices and faces before
 * building the index from them.
 */
#include "model/climb_surface.h"
#include "model/surface_index.h"
#include <cstring>

namespace {

bool allFacesValid(const Mesh& mesh, size_t n) {
    for (const Face& f : mesh.faces)
        if (!(f.v[0] < n && f.v[1] < n && f.v[2] < n)) return false;
    return true;
}

// A transform that moves no vertex by a bit: an identity, over vertices without a negative zero
// (which x * 1 + y * 0 + z * 0 + 0 makes positive) or an infinity (whose * 0 is NaN).
bool leavesEveryVertex(const std::vector<Point3>& verts, const Matrix3& tm) {
    if (!tm.IsIdentity()) return false;
    for (const Point3& v : verts) {
        const Point3 w = v * tm;
        if (std::memcmp(&v, &w, sizeof v) != 0) return false;
    }
    return true;
}

} // namespace

std::shared_ptr<ClimbSurface> ClimbSurface::worldSpace(const Mesh& mesh, const Matrix3& tm) {
    auto s = std::make_shared<ClimbSurface>();
    s->ownVerts_.reserve(mesh.verts.size());
    for (const Point3& v : mesh.verts) s->ownVerts_.push_back(v * tm);
    return s;
}

std::shared_ptr<const ClimbSurface> ClimbSurface::build(const Mesh& mesh, const Matrix3& tm) {
    std::shared_ptr<ClimbSurface> s = worldSpace(mesh, tm);
    const size_t n = s->ownVerts_.size();
    s->ownFaces_.reserve(mesh.faces.size());
    // With n = 4, face {0, 2, 4} is dropped and later faces move down one, so face numbers can
    // differ from the mesh's.
    for (const Face& f : mesh.faces)
        if (f.v[0] < n && f.v[1] < n && f.v[2] < n) s->ownFaces_.push_back({f.v[0], f.v[1], f.v[2]});
    // The list points into ownFaces_, so it is made after the last push_back.
    s->faces = FaceList(s->ownFaces_);
    s->index = SurfaceIndex::build(s->worldVerts(), s->faces);
    return s;
}

std::shared_ptr<const ClimbSurface> ClimbSurface::build(std::shared_ptr<const Mesh> mesh, const Matrix3& tm) {
    // A null mesh gives a surface with no vertices or faces.
    if (!mesh || !allFacesValid(*mesh, mesh->verts.size())) return build(mesh ? *mesh : Mesh(), tm);
    std::shared_ptr<ClimbSurface> s;
    if (leavesEveryVertex(mesh->verts, tm)) {
        s = std::make_shared<ClimbSurface>();
        s->sharedVerts_ = true;
    } else {
        s = worldSpace(*mesh, tm);
    }
    s->faces = FaceList(mesh->faces);
    // Must precede worldVerts(), which reads through mesh_ when sharedVerts_ is set.
    s->mesh_ = std::move(mesh);
    s->index = SurfaceIndex::build(s->worldVerts(), s->faces);
    return s;
}
