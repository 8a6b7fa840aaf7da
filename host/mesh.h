#pragma once
// Triangle meshes as the host keeps them: vertices, faces with edge visibility, smoothing groups
// and material IDs, map channels (the hidden negative ones included), vertex colours and
// specified normals.
#include <vector>
#include "box3.h"
#include "matrix3.h"
#include "max_types.h"
#include "mesh_normals.h"
#include "point3.h"

using UVVert = Point3;
using VertColor = Point3;

constexpr DWORD EDGE_A = 1u << 0;
constexpr DWORD EDGE_B = 1u << 1;
constexpr DWORD EDGE_C = 1u << 2;
constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
constexpr int EDGE_INVIS = 0;
constexpr int EDGE_VIS = 1;
constexpr DWORD FACE_MATID_SHIFT = 16;
constexpr DWORD FACE_MATID_MASK = 0xffffu;

class Face {
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = 0; // edge visibility in the low bits, material ID in the high 16 bits

    void setVerts(DWORD a, DWORD b, DWORD c) { v[0] = a; v[1] = b; v[2] = c; }
    void setVerts(const DWORD* vrts) { setVerts(vrts[0], vrts[1], vrts[2]); }
    DWORD getVert(int i) const { return v[i]; }
    void setEdgeVisFlags(int va, int vb, int vc) {
        flags = (flags & ~EDGE_ALL) | (va ? EDGE_A : 0) | (vb ? EDGE_B : 0) | (vc ? EDGE_C : 0);
    }
    int getEdgeVis(int edge) const { return (flags & (1u << edge)) ? EDGE_VIS : EDGE_INVIS; }
    void setSmGroup(DWORD g) { smGroup = g; }
    DWORD getSmGroup() const { return smGroup; }
    void setMatID(MtlID id) { flags = (flags & 0xffffu) | (static_cast<DWORD>(id) << FACE_MATID_SHIFT); }
    MtlID getMatID() const { return static_cast<MtlID>((flags >> FACE_MATID_SHIFT) & FACE_MATID_MASK); }
};

class TVFace {
public:
    DWORD t[3] = {0, 0, 0};
    TVFace() = default;
    TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
    void setTVerts(DWORD a, DWORD b, DWORD c) { t[0] = a; t[1] = b; t[2] = c; }
    void setTVerts(const DWORD* vrts) { setTVerts(vrts[0], vrts[1], vrts[2]); }
    DWORD getTVert(int i) const { return t[i]; }
};

constexpr DWORD MESHMAP_USED = 1;
constexpr int NUM_HIDDENMAPS = 2;
constexpr int MAP_SHADING = -1;
constexpr int MAP_ALPHA = -2;
constexpr int MAX_MESHMAPS = 100;

class MeshMap {
public:
    DWORD flags = 0;
    std::vector<UVVert> tv;
    std::vector<TVFace> tf;

    void setNumVerts(int n, BOOL keep = FALSE);
    void setNumFaces(int n, BOOL keep = FALSE);
    int getNumVerts() const { return static_cast<int>(tv.size()); }
    int getNumFaces() const { return static_cast<int>(tf.size()); }
    bool IsUsed() const { return (flags & MESHMAP_USED) != 0; }
    void Clear() { flags = 0; tv.clear(); tf.clear(); }
};

class Mesh {
public:
    std::vector<Point3> verts;
    std::vector<Face> faces;
    std::vector<VertColor> vertCol;
    std::vector<TVFace> vcFace;

    int getNumVerts() const { return static_cast<int>(verts.size()); }
    int getNumFaces() const { return static_cast<int>(faces.size()); }
    void setNumVerts(int n, BOOL keep = FALSE);
    // Resizes the faces and, with them, the faces of every used map channel.
    void setNumFaces(int n, BOOL keep = FALSE);
    const Point3& getVert(int i) const { return verts[static_cast<size_t>(i)]; }
    Point3& getVert(int i) { return verts[static_cast<size_t>(i)]; }
    void setVert(int i, const Point3& p) { verts[static_cast<size_t>(i)] = p; }

    // Map channels 0 .. getNumMaps()-1, and the hidden channels -1, -2.
    int getNumMaps() const { return static_cast<int>(maps_.size()); }
    void setNumMaps(int ct, BOOL keep = FALSE);
    BOOL mapSupport(int mp) const;
    // Turning a channel on gives it one texture face per mesh face; a channel past the end
    // extends the channel count.
    void setMapSupport(int mp, BOOL support = TRUE);
    MeshMap& Map(int mp);
    const MeshMap& Map(int mp) const;

    void setNumVertCol(int n, BOOL keep = FALSE);
    void setNumVCFaces(int n, BOOL keep = FALSE, int oldCt = 0);
    int getNumVertCol() const { return static_cast<int>(vertCol.size()); }

    void setFaceMtlIndex(int f, MtlID id) { faces[static_cast<size_t>(f)].setMatID(id); }
    MtlID getFaceMtlIndex(int f) const { return faces[static_cast<size_t>(f)].getMatID(); }

    // Specified normals: none until SpecifyNormals(). Whoever changes the faces keeps them in step
    // or clears them; readers take a store whose face count differs from the mesh's as none.
    MeshNormalSpec* GetSpecifiedNormals() { return specified_ ? &normalSpec_ : nullptr; }
    const MeshNormalSpec* GetSpecifiedNormals() const { return specified_ ? &normalSpec_ : nullptr; }
    void SpecifyNormals() { specified_ = true; }
    void ClearSpecifiedNormals() {
        specified_ = false;
        normalSpec_.ClearAndFree();
    }

    void InvalidateGeomCache();
    void InvalidateTopologyCache() { InvalidateGeomCache(); }
    unsigned geomCacheStamp() const { return cacheStamp_; }
    Box3 getBoundingBox(const Matrix3* tm = nullptr) const;
    // Everything but the specified normals (for a conversion that drops them anyway).
    Mesh CopyWithoutNormals() const;
    void DeleteThis() {} // meshes are owned by their objects; nothing to release on its own
    void FreeAll();

private:
    std::vector<MeshMap> maps_;
    MeshMap hidden_[NUM_HIDDENMAPS];
    unsigned cacheStamp_ = 0;
    MeshNormalSpec normalSpec_;
    bool specified_ = false;
};
