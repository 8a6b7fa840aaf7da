#pragma once
// The captured climb surface in world space: every vertex of the climb mesh times the climb
// transform, computed once at capture, and the faces in mesh order. Faces with a corner index
// outside the vertex list have no position and are left out; every other face keeps its order.
#include <array>
#include <memory>
#include <vector>
#include "host/matrix3.h"
#include "host/mesh.h"
#include "model/face_list.h"

class SurfaceIndex;

class ClimbSurface {
public:
    // Over a mesh the surface shares: its faces are read in place (a large mesh's faces are a good
    // part of a run's memory), unless some must be left out.
    static std::shared_ptr<const ClimbSurface> build(std::shared_ptr<const Mesh> mesh, const Matrix3& tm);
    // Over a mesh that may go before the surface: the faces are copied.
    static std::shared_ptr<const ClimbSurface> build(const Mesh& mesh, const Matrix3& tm);

    ClimbSurface() = default;
    ClimbSurface(const ClimbSurface&) = delete; // faces may point into its own copy
    ClimbSurface& operator=(const ClimbSurface&) = delete;

    // Every vertex of the climb mesh times the climb transform: the shared mesh's own vertices
    // when that leaves each of them the same to the bit (an identity transform), else a copy.
    const std::vector<Point3>& worldVerts() const { return sharedVerts_ ? mesh_->verts : ownVerts_; }
    FaceList faces;
    // The faces' search index, built with the surface (surface_index.h).
    std::shared_ptr<const SurfaceIndex> index;

private:
    static std::shared_ptr<ClimbSurface> worldSpace(const Mesh& mesh, const Matrix3& tm);
    std::vector<Point3> ownVerts_;
    bool sharedVerts_ = false;                     // worldVerts() are mesh_'s
    std::shared_ptr<const Mesh> mesh_;             // whose faces `faces` reads, when shared
    std::vector<std::array<DWORD, 3>> ownFaces_;  // otherwise
};
