#pragma once
// What the output tests share: a fresh scene and model, roots made by hand, and calls made the
// way a script makes them.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "host/interface.h"
#include "script/ivy_session.h"
#include "host/object.h"
#include "script/imxs_ivy.h"
#include "support/fixtures.h"
#include "host/script_engine.h"
#include "host/values.h"

namespace outtest {

using support::call;
using support::ivy;

// A root through the given world positions; lengths are the path lengths along it.
inline IvyRoot makeRoot(const std::vector<Point3>& positions, int parents = 0) {
    IvyRoot r;
    r.parents = parents;
    float length = 0.0f;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) length += Length(positions[i] - positions[i - 1]);
        GrowthNode g;
        g.position = positions[i];
        g.length = length;
        r.nodes.push_back(g);
    }
    return r;
}

// A straight root of n nodes one unit apart along x, starting at the origin.
inline IvyRoot straightRoot(int n, int parents = 0) {
    std::vector<Point3> p;
    for (int i = 0; i < n; ++i) p.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    return makeRoot(p, parents);
}

inline bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

inline void expectNear(const Point3& a, const Point3& b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

inline INode* nodeOf(const FPValue& v) {
    if (v.type != TYPE_VALUE || !v.v || v.v->tag() != ValueTag::Node) return nullptr;
    return static_cast<MAXNode*>(v.v)->to_node();
}
inline bool isUndefined(const FPValue& v) { return v.type == TYPE_VALUE && v.v == &undefined; }

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        call("initIvy");
        m = ivyInterface().model;
        // A climb object this size makes the branch factor K about 0.1.
        m->boundingSphereRadius = 10000.0f;
    }
    void TearDown() override {
        GetCOREInterface()->SetAnimateButtonState(FALSE);
        GetCOREInterface()->ResetScene();
    }

    float K() const { return m->sizeFactor * m->ivySize * m->boundingSphereRadius * m->branchSize; }
    Mesh& branchMesh() const { return static_cast<TriObject*>(m->branchNode->GetObjectRef())->GetMesh(); }

    IvySession* m = nullptr;
};

} // namespace outtest
