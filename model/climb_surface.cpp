/*
 * Turns a mesh and its transform into world-space triangles, then builds the search index over
 * them.
 */
#include "model/climb_surface.h"
#include "model/surface_index.h"

std::shared_ptr<const ClimbSurface> ClimbSurface::build(const Mesh& mesh, const Matrix3& tm) {
    auto s = std::make_shared<ClimbSurface>();
    s->worldVerts.reserve(mesh.verts.size());
    for (const Point3& v : mesh.verts) s->worldVerts.push_back(v * tm);
    const size_t n = s->worldVerts.size();
    s->faces.reserve(mesh.faces.size());
    // With 4 vertices, a face (1, 2, 4) is dropped, since 4 is past the last index.
    for (const Face& f : mesh.faces)
        if (f.v[0] < n && f.v[1] < n && f.v[2] < n) s->faces.push_back({f.v[0], f.v[1], f.v[2]});
    s->index = SurfaceIndex::build(s->worldVerts, s->faces);
    return s;
}
