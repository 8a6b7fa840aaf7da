#include "model/climb_surface.h"
#include "model/surface_index.h"

namespace {

bool allFacesValid(const Mesh& mesh, size_t n) {
    for (const Face& f : mesh.faces)
        if (!(f.v[0] < n && f.v[1] < n && f.v[2] < n)) return false;
    return true;
}

std::shared_ptr<ClimbSurface> worldSpace(const Mesh& mesh, const Matrix3& tm) {
    auto s = std::make_shared<ClimbSurface>();
    s->worldVerts.reserve(mesh.verts.size());
    for (const Point3& v : mesh.verts) s->worldVerts.push_back(v * tm);
    return s;
}

} // namespace

std::shared_ptr<const ClimbSurface> ClimbSurface::build(const Mesh& mesh, const Matrix3& tm) {
    std::shared_ptr<ClimbSurface> s = worldSpace(mesh, tm);
    const size_t n = s->worldVerts.size();
    s->ownFaces_.reserve(mesh.faces.size());
    for (const Face& f : mesh.faces)
        if (f.v[0] < n && f.v[1] < n && f.v[2] < n) s->ownFaces_.push_back({f.v[0], f.v[1], f.v[2]});
    s->faces = FaceList(s->ownFaces_);
    s->index = SurfaceIndex::build(s->worldVerts, s->faces);
    return s;
}

std::shared_ptr<const ClimbSurface> ClimbSurface::build(std::shared_ptr<const Mesh> mesh, const Matrix3& tm) {
    if (!mesh || !allFacesValid(*mesh, mesh->verts.size())) return build(mesh ? *mesh : Mesh(), tm);
    std::shared_ptr<ClimbSurface> s = worldSpace(*mesh, tm);
    s->faces = FaceList(mesh->faces);
    s->mesh_ = std::move(mesh);
    s->index = SurfaceIndex::build(s->worldVerts, s->faces);
    return s;
}
