#pragma once
// Specified (explicit) normals of a mesh, as the host keeps them beside the faces: a list of
// normals and, per face, the normal each corner takes. A mesh without them shades by its
// smoothing groups. Scene files that store normals fill them in; the exporters write them.
#include <vector>
#include "point3.h"

class MeshNormalFace {
public:
    int GetNormalID(int corner) const { return id_[corner]; }
    void SetNormalID(int corner, int id) { id_[corner] = id; }
    void SetNormalIDs(int a, int b, int c) { id_[0] = a, id_[1] = b, id_[2] = c; }

private:
    int id_[3] = {-1, -1, -1};
};

class MeshNormalSpec {
public:
    int GetNumNormals() const { return static_cast<int>(normals_.size()); }
    int GetNumFaces() const { return static_cast<int>(faces_.size()); }
    void SetNumNormals(int n) { normals_.resize(n < 0 ? 0 : static_cast<size_t>(n)); }
    void SetNumFaces(int n) { faces_.resize(n < 0 ? 0 : static_cast<size_t>(n)); }
    Point3& Normal(int i) { return normals_[static_cast<size_t>(i)]; }
    const Point3& Normal(int i) const { return normals_[static_cast<size_t>(i)]; }
    MeshNormalFace& Face(int f) { return faces_[static_cast<size_t>(f)]; }
    const MeshNormalFace& Face(int f) const { return faces_[static_cast<size_t>(f)]; }
    // Unit normal of corner k of face f, or false when the face has none there.
    bool CornerNormal(int f, int k, Point3& out) const {
        if (f < 0 || f >= GetNumFaces()) return false;
        const int id = faces_[static_cast<size_t>(f)].GetNormalID(k);
        if (id < 0 || id >= GetNumNormals()) return false;
        out = normals_[static_cast<size_t>(id)];
        return true;
    }
    void ClearAndFree() {
        // Swapped out: assigning {} would keep the memory.
        std::vector<Point3>().swap(normals_);
        std::vector<MeshNormalFace>().swap(faces_);
    }

private:
    std::vector<Point3> normals_;
    std::vector<MeshNormalFace> faces_;
};
