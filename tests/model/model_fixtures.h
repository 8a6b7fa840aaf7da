#pragma once
// Small meshes and scene set-up shared by the model tests.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "host/interface.h"
#include "model/climb_surface.h"
#include "script/ivy_session.h"
#include "script/imxs_ivy.h"
#include "host/script_engine.h"

namespace fixtures {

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

inline std::shared_ptr<const ClimbSurface> surfaceOf(const Mesh& m) { return ClimbSurface::build(m, Matrix3(TRUE)); }

inline FPInterface* ivy() { return GetCOREInterfaceByName("ZB_Ivy"); }
inline FPValue call(const std::string& name, std::vector<FPValue> args = {}) { return script::call(ivy(), name, args); }
inline IvyModel& model() { return *ivyInterface().model; }

inline bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
inline bool sameBits(const Point3& a, const Point3& b) {
    return std::memcmp(&a, &b, sizeof(Point3)) == 0;
}
inline bool sameBits(const GrowthNode& a, const GrowthNode& b) {
    return sameBits(a.position, b.position) && sameBits(a.primaryDirection, b.primaryDirection) &&
           sameBits(a.adhesion, b.adhesion) && sameBits(a.smoothedAdhesion, b.smoothedAdhesion) &&
           std::memcmp(&a.length, &b.length, sizeof(float)) == 0 &&
           std::memcmp(&a.floatLength, &b.floatLength, sizeof(float)) == 0 && a.climbing == b.climbing;
}

// A fresh scene and a fresh model, as a script starts.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        call("initIvy");
    }
};

} // namespace fixtures
