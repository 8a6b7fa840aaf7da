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
#include "support/fixtures.h"

namespace {

using support::call;
using support::cubeNode;
using support::ivy;


INode* pointNode(const Point3& at) {
    INode* n = cubeNode(Point3(0, 0, 0), 1.0f);
    Matrix3 tm(TRUE);
    tm.SetTrans(at);
    n->SetNodeTM(0, tm);
    return n;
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
        call("unregisterDisplayRedraw");
        ip->ResetScene();
        while (ip->NumViews() > 0) ip->DestroyView(ip->GetView(0));
        ivyInterface().leafOldAlgorithm = false;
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
        call("registerDisplayRedraw");
        for (int i = 0; i < 25; ++i) call("grow");
        ip->RedrawViews(ip->GetTime());

        call("drawBranches", {FPValue::Int(1)});
        EXPECT_NE(m.branchNode, nullptr);
        call("drawLeaves", {FPValue::Int(2), FPValue::Int(4)});
        EXPECT_GT(m.leavesCount, 0);
        call("drawSplines");
        EXPECT_NE(m.splineNode, nullptr);
        {
            ScriptValueScope scope;
            for (const char* getter : {"getIvyData", "getLeavesNodes", "getBranchesMesh", "getLeavesMesh", "getBranchesSpline"}) {
                FPValue v = call(getter);
                if (v.type == TYPE_VALUE && v.v) scope.protect(v.v);
            }
        }
        ip->RedrawViews(ip->GetTime());

        call("deleteSplines");
        call("deleteBranches");
        call("deleteLeaves");
        // What the deletes could remove is gone; nothing the session made is left behind.
        EXPECT_EQ(m.branchNode, nullptr);
        EXPECT_EQ(m.splineNode, nullptr);
        EXPECT_EQ(m.leafNode, nullptr);
        EXPECT_TRUE(m.leafInstanceNodes.empty());
        EXPECT_EQ(m.leavesCount, 0);
        EXPECT_EQ(sceneSet(), mine);
        call("unregisterDisplayRedraw");
        call("cleanUP");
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
        call("registerDisplayRedraw");
        call("grow");
        call("drawBranches", {FPValue::Int(1)});
        call("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
        const std::set<INode*> before = sceneSet();
        script::call(ivy(), "initIvy", {});
        EXPECT_EQ(sceneSet(), before);
        EXPECT_TRUE(ip->ViewportDisplayCallbacks(FALSE).empty());
        ip->RedrawViews(ip->GetTime());
        ip->ResetScene();
    }
}

} // namespace
