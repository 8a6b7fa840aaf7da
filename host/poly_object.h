#pragma once
// The editable poly: a polygon mesh whose faces are vertex index lists of any degree. It turns
// into a triangle mesh by splitting every polygon into a fan from its first corner.
#include <map>
#include <memory>
#include <vector>
#include "object.h"
#include "small_list.h"

// One polygon. Edge k runs from vtx[k] to vtx[(k + 1) % deg]. Kept to 64 bytes: converting a
// million-triangle mesh holds a million of them at once.
class MNFace {
public:
    SmallList<int, 4> vtx;
    SmallList<bool, 4> edgeVis; // one entry per edge, parallel to vtx
    DWORD smGroup = 0;
    MtlID material = 0;
    int deg() const { return static_cast<int>(vtx.size()); }
};

// A map channel of a polygon mesh: its own vertex list, and per polygon one index per corner.
class MNMap {
public:
    std::vector<UVVert> v;
    std::vector<SmallList<int, 4>> f;
};

class MNMesh {
public:
    std::vector<Point3> v;
    std::vector<MNFace> f;
    std::map<int, MNMap> maps; // by channel, the hidden negative ones included
    bool hasVertexColors = false;
    MNMap vertexColors; // the mesh's vertCol/vcFace pair

    int numv() const { return static_cast<int>(v.size()); }
    int numf() const { return static_cast<int>(f.size()); }
    int NewVert(const Point3& p);
    // A polygon with every edge visible.
    int NewFace(const std::vector<int>& corners, DWORD smGroup = 0, MtlID material = 0);
    void Clear();

    // Every triangle becomes a three-sided polygon with its own edge visibility, so that the way
    // back through OutToTri gives the same faces, in the same order, with the same corners.
    void SetFromTri(const Mesh& mesh);
    // Fan triangulation (0, i, i + 1) of every polygon, in polygon order. Fan diagonals are
    // invisible; polygons of fewer than three corners make no triangle.
    void OutToTri(Mesh& mesh) const;
};

// What OutToTri gives after SetFromTri, made without the polygons in between.
void TriThroughPoly(const Mesh& in, Mesh& out);

class PolyObject : public GeomObject {
public:
    Class_ID ClassID() override { return polyObjectClassID; }
    std::string ClassName() override { return "Editable Poly"; }
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    Mesh* GetRenderMesh(TimeValue t) override;
    Object* Clone() override;
    MNMesh& GetMesh();
    // The poly of a triangle mesh, its polygons made only when something reads them: converting a
    // triangle mesh through a poly and back (what a capture does) then never holds the polygons,
    // some 70 bytes a triangle.
    void SetFromTri(const Mesh& mesh);

private:
    void toTriangles(Mesh& out) const;
    MNMesh mm_;
    std::unique_ptr<Mesh> tri_; // the triangles mm_ is to be made from, if not made yet
    Mesh renderMesh_; // triangulated on request: the poly may change at any time
};

PolyObject* CreateEditablePolyObject();
