#pragma once
// What many tests share: the ZB_Ivy interface called the way a script calls it, and small scene
// nodes made from hand-made meshes.
#include <array>
#include <initializer_list>
#include <string>
#include <vector>
#include "host/fp.h"
#include "host/interface.h"
#include "host/matrix3.h"
#include "host/mesh.h"
#include "host/object.h"
#include "host/script_engine.h"

namespace support {

inline FPInterface* ivy() { return GetCOREInterfaceByName("ZB_Ivy"); }
inline FPValue call(const std::string& name, std::vector<FPValue> args = {}) { return script::call(ivy(), name, args); }

inline Mesh meshOf(std::initializer_list<Point3> verts, std::initializer_list<std::array<DWORD, 3>> faces) {
    Mesh m;
    m.verts = verts;
    m.setNumFaces(static_cast<int>(faces.size()));
    size_t i = 0;
    for (const auto& f : faces) m.faces[i++].setVerts(f[0], f[1], f[2]);
    return m;
}

// Two triangles covering [-10, 10]^2 at height z, facing up.
inline Mesh floorAt(float z) {
    return meshOf({{-10, -10, z}, {10, -10, z}, {10, 10, z}, {-10, 10, z}}, {{0, 1, 2}, {0, 2, 3}});
}

inline INode* triNode(const Mesh& m, const Point3& pos = Point3(0, 0, 0)) {
    TriObject* t = CreateNewTriObject();
    t->mesh = m;
    INode* n = GetCOREInterface()->CreateObjectNode(t);
    Matrix3 tm(TRUE);
    tm.SetTrans(pos);
    n->SetNodeTM(0, tm);
    return n;
}

// A closed cube of 12 triangles, edge 2 * h, centred at c.
inline INode* cubeNode(const Point3& c, float h) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(8);
    for (int i = 0; i < 8; ++i)
        m.verts[static_cast<size_t>(i)] = Point3(c.x + ((i & 1) ? h : -h), c.y + ((i & 2) ? h : -h), c.z + ((i & 4) ? h : -h));
    static const DWORD f[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                   {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    m.setNumFaces(12);
    for (int i = 0; i < 12; ++i) {
        m.faces[static_cast<size_t>(i)].setVerts(f[i][0], f[i][1], f[i][2]);
        m.faces[static_cast<size_t>(i)].setEdgeVisFlags(1, 1, 0);
    }
    return GetCOREInterface()->CreateObjectNode(tri);
}

} // namespace support
