// Whole script sessions, repeated: init, capture, grow, every output, the getters, every delete.
// Each session must leave the scene as it found it; under the ASan build LeakSanitizer checks at
// exit that nothing a session made outlives it.
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <string>
#include <vector>
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "script/ivy_session.h"
#include "host/object.h"
#include "script/imxs_ivy.h"
#include "host/script_engine.h"
#include "host/values.h"

namespace {

FPInterface* ivy() { return GetCOREInterfaceByName("ZB_Ivy"); }

// Calls by name; every function has to be there, so an error fails the test.
bool tryCall(const std::string& name, std::vector<FPValue> args = {}, FPValue* out = nullptr) {
    FPValue r = script::call(ivy(), name, args);
    if (out) *out = r;
    return true;
}

// A closed cube of 12 triangles, edge 2 * h, centred at c.
INode* cubeNode(const Point3& c, float h) {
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

INode* pointNode(const Point3& at) {
    INode* n = cubeNode(Point3(0, 0, 0), 1.0f);
    Matrix3 tm(TRUE);
    tm.SetTrans(at);
    n->SetNodeTM(0, tm);
    return n;
}

// Three hand-made roots along the cube's side, for builds where grow has not landed.
void handMadeRoots(IvySession& m) {
    m.roots.clear();
    for (int r = 0; r < 3; ++r) {
        IvyRoot root;
        float length = 0.0f;
        for (int i = 0; i < 12; ++i) {
            GrowthNode g;
            g.position = Point3(-40.0f + 25.0f * r, -51.0f, -50.0f + 8.0f * i);
            g.adhesion = Point3(0.0f, 0.4f, 0.0f);
            if (i > 0) length += 8.0f;
            g.length = length;
            root.nodes.push_back(g);
        }
        root.parents = r;
        m.roots.push_back(root);
    }
}

std::set<INode*> sceneSet() {
    auto v = GetCOREInterface()->GetSceneNodes();
    return std::set<INode*>(v.begin(), v.end());
}

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        Interface* ip = GetCOREInterface();
        ip->ResetScene();
        while (ip->NumViews() > 0) ip->DestroyView(ip->GetView(0));
        ip->CreateView(48, 32);
        ivyInterface().leafOldAlgorithm = false;
        script::call(ivy(), "initIvy", {});
    }
    void TearDown() override {
        Interface* ip = GetCOREInterface();
        tryCall("unregisterDisplayRedraw");
        ip->ResetScene();
        while (ip->NumViews() > 0) ip->DestroyView(ip->GetView(0));
        ivyInterface().leafOldAlgorithm = false;
    }
    std::set<std::string> missing;
    int stepsRun = 0;

    bool step(const std::string& name, std::vector<FPValue> args = {}, FPValue* out = nullptr) {
        if (tryCall(name, std::move(args), out)) {
            ++stepsRun;
            return true;
        }
        missing.insert(name);
        return false;
    }
};

// Every session variant (copy, instance and older leaves; default and custom leaf; preview on)
// run in turn, each ending with the delete functions and the removal of its own nodes.
TEST_F(Lifecycle, RepeatedSessionsLeaveTheSceneAsTheyFoundIt) {
    Interface* ip = GetCOREInterface();
    for (int cycle = 0; cycle < 6; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const bool instance = cycle % 2 == 1;
        const bool older = cycle % 3 == 2;
        const bool custom = cycle % 4 == 1;

        script::call(ivy(), "initIvy", {});
        IvySession& m = *ivyInterface().model;
        INode* climb = cubeNode(Point3(0, 0, 0), 50.0f);
        INode* seed = pointNode(Point3(-25.0f, -51.0f, -45.0f));
        INode* leaf = custom ? cubeNode(Point3(0, 0, 0), 2.0f) : nullptr;
        const std::set<INode*> mine = sceneSet();

        ASSERT_TRUE(script::call(ivy(), "setClimbNode", {FPValue::Node(climb)}).b);
        ASSERT_TRUE(script::call(ivy(), "setSeedNode", {FPValue::Node(seed)}).b);
        script::set_property(ivy(), "ivysize", FPValue::Float(1.0f));
        script::set_property(ivy(), "leafprobability", FPValue::Float(0.3f));
        script::set_property(ivy(), "leafOldAlgorithm", FPValue::Bool(older));
        script::call(ivy(), "setLeavesInstanceMode", {FPValue::Bool(instance)});
        if (leaf) {
            script::call(ivy(), "setLeafCustomNode", {FPValue::Node(leaf)});
            script::call(ivy(), "setUseLeafCustomNode", {FPValue::Bool(true)});
        }
        step("registerDisplayRedraw");
        bool grew = true;
        for (int i = 0; i < 25 && grew; ++i) grew = step("grow");
        if (!grew) handMadeRoots(m);
        ip->RedrawViews(ip->GetTime());

        const bool branches = step("drawBranches", {FPValue::Int(1)});
        EXPECT_TRUE(!branches || m.branchNode);
        const bool leaves = step("drawLeaves", {FPValue::Int(2), FPValue::Int(4)});
        EXPECT_TRUE(!leaves || m.leavesCount > 0);
        const bool splines = step("drawSplines");
        EXPECT_TRUE(!splines || m.splineNode);
        {
            ScriptValueScope scope;
            FPValue v;
            for (const char* getter : {"getIvyData", "getLeavesNodes", "getBranchesMesh", "getLeavesMesh", "getBranchesSpline"})
                if (step(getter, {}, &v) && v.type == TYPE_VALUE && v.v) scope.protect(v.v);
        }
        ip->RedrawViews(ip->GetTime());

        step("deleteSplines");
        step("deleteBranches");
        step("deleteLeaves");
        // What the deletes could remove is gone; nothing the session made is left behind.
        if (!missing.count("deleteBranches")) {
            EXPECT_EQ(m.branchNode, nullptr);
        }
        if (!missing.count("deleteSplines")) {
            EXPECT_EQ(m.splineNode, nullptr);
        }
        if (!missing.count("deleteLeaves")) {
            EXPECT_EQ(m.leafNode, nullptr);
            EXPECT_TRUE(m.leafInstanceNodes.empty());
            EXPECT_EQ(m.leavesCount, 0);
        }
        if (!missing.count("deleteBranches") && !missing.count("deleteSplines") && !missing.count("deleteLeaves")) {
            EXPECT_EQ(sceneSet(), mine);
        }
        step("unregisterDisplayRedraw");
        step("cleanUP");
        script::call(ivy(), "resetIvy", {});
        EXPECT_EQ(script::call(ivy(), "getRootsCount", {}).i, 0);
        EXPECT_FALSE(script::call(ivy(), "isWorking", {}).b);
        EXPECT_FALSE(ip->IsSceneRedrawDisabled());

        // Half the sessions end with a scene reset, half delete their nodes one by one.
        if (cycle % 2 == 0) {
            ip->ResetScene();
        } else {
            for (INode* n : mine) ip->DeleteNode(n);
            EXPECT_EQ(ip->GetSceneNodeCount(), 0);
        }
    }
    EXPECT_GT(stepsRun, 0);
    EXPECT_TRUE(missing.empty());
}

// initIvy while outputs and the preview are live: the old model goes, its nodes stay in the scene
// untouched, and the host holds no callback of the model that went.
TEST_F(Lifecycle, ReplacingTheModelMidSessionReleasesIt) {
    Interface* ip = GetCOREInterface();
    for (int cycle = 0; cycle < 4; ++cycle) {
        INode* climb = cubeNode(Point3(0, 0, 0), 50.0f);
        ASSERT_TRUE(script::call(ivy(), "setClimbNode", {FPValue::Node(climb)}).b);
        script::set_property(ivy(), "ivysize", FPValue::Float(1.0f));
        Point3 seedAt(-25.0f, -51.0f, -45.0f);
        script::call(ivy(), "setSeedPos", {FPValue::PtRef(&seedAt)});
        step("registerDisplayRedraw");
        if (!step("grow")) handMadeRoots(*ivyInterface().model);
        step("drawBranches", {FPValue::Int(1)});
        step("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
        const std::set<INode*> before = sceneSet();
        script::call(ivy(), "initIvy", {});
        EXPECT_EQ(sceneSet(), before);
        EXPECT_TRUE(ip->ViewportDisplayCallbacks(FALSE).empty());
        ip->RedrawViews(ip->GetTime());
        ip->ResetScene();
    }
    if (stepsRun == 0) GTEST_SKIP() << "no growth or output function has landed yet";
}

} // namespace
