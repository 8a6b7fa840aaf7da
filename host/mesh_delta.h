#pragma once
// Edits to a mesh collected first and applied in one go. Attaching another mesh appends its
// vertices (moved by a transform), faces, map channels and vertex colours; the cost is that of
// the attached mesh, never of the mesh attached to, so a mesh can grow by many small attachments.
#include <vector>
#include "matrix3.h"
#include "mesh.h"

class MeshDelta {
public:
    MeshDelta() = default;
    // A delta on mesh m (only its counts are read; the mesh is not copied).
    explicit MeshDelta(const Mesh& m) { InitToMesh(m); }
    void InitToMesh(const Mesh& m);
    void ClearAllOps();

    // Queues add, its vertices times relativeTransform and its material IDs raised by matOffset,
    // for appending to into (the mesh this delta was made for). A mirroring transform reverses
    // the faces so that they keep facing outward.
    void AttachMesh(Mesh& into, const Mesh& add, const Matrix3& relativeTransform, int matOffset);
    // Appends everything queued to mesh and empties the queue. Map channels used on either side
    // are used in the result; faces that had none get a zero texture vertex, and faces without
    // vertex colours get white.
    void Apply(Mesh& mesh);

    int NumVCreate() const { return static_cast<int>(verts_.size()); }
    int NumFCreate() const { return static_cast<int>(faces_.size()); }

private:
    // Queued texture data of one channel, covering every queued face; indices count from the
    // first queued texture vertex of the channel.
    struct Channel {
        int ch;
        std::vector<UVVert> tv;
        std::vector<TVFace> tf;
    };
    Channel& channel(int ch, size_t facesBefore);
    static void fillFaces(std::vector<UVVert>& tv, std::vector<TVFace>& tf, size_t faces, const UVVert& value);

    int baseVerts_ = 0;
    int baseFaces_ = 0;
    std::vector<Point3> verts_;
    std::vector<Face> faces_; // vertex indices count from the first queued vertex
    std::vector<Channel> channels_;
    bool colours_ = false; // vertCol/vcFace queued (they then cover every queued face)
    std::vector<VertColor> vertCol_;
    std::vector<TVFace> vcFace_;
};
