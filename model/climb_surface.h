#pragma once
// The captured climb surface in world space: every vertex of the climb mesh times the climb
// transform, computed once at capture, and the faces in mesh order. Faces with a corner index
// outside the vertex list have no position and are left out; every other face keeps its order.
#include <array>
#include <memory>
#include <vector>
#include "host/matrix3.h"
#include "host/mesh.h"

class SurfaceIndex;

class ClimbSurface {
public:
    static std::shared_ptr<const ClimbSurface> build(const Mesh& mesh, const Matrix3& tm);

    std::vector<Point3> worldVerts;
    std::vector<std::array<DWORD, 3>> faces;
    // The faces' search index, built with the surface (surface_index.h).
    std::shared_ptr<const SurfaceIndex> index;
};
