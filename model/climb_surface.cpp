#include "climb_surface.h"

std::shared_ptr<const ClimbSurface> ClimbSurface::build(const Mesh& mesh, const Matrix3& tm) {
    auto s = std::make_shared<ClimbSurface>();
    s->worldVerts.reserve(mesh.verts.size());
    for (const Point3& v : mesh.verts) s->worldVerts.push_back(v * tm);
    s->faces.reserve(mesh.faces.size());
    for (const Face& f : mesh.faces) s->faces.push_back({f.v[0], f.v[1], f.v[2]});
    return s;
}
