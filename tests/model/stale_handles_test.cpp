// Nodes deleted behind the model's back: every handle the model holds is cleared when its node
// goes, every operation of the interface then treats it as absent, and the captured surface does
// not depend on the climb node.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "host/crt_rand.h"
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "host/mstr.h"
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


// Seed frame with a rotation and an offset, so that "seed space" and "world space" differ.
INode* seedNodeAt(const Point3& at) {
    INode* n = cubeNode(Point3(0, 0, 0), 0.05f);
    Matrix3 tm(TRUE);
    tm.RotateZ(0.7f);
    tm.SetTrans(at);
    n->SetNodeTM(0, tm);
    return n;
}

bool live(INode* n) {
    auto all = GetCOREInterface()->GetSceneNodes();
    return std::find(all.begin(), all.end(), n) != all.end();
}

// The world-space box of a triangle-mesh node's vertices.
Box3 worldBox(INode* n) {
    Box3 b;
    const Mesh& mesh = static_cast<TriObject*>(n->GetObjectRef())->GetMesh();
    Matrix3 tm = n->GetObjectTM(0);
    for (const Point3& v : mesh.verts) b += v * tm;
    return b;
}

enum Kind { Seed, CustomLeaf, Branch, LeafMesh, Spline, OneLeafInstance, AllLeafInstances, Climb, Everything };

struct Case {
    const char* name;
    Kind kind;
    bool byScene; // DeleteNode on the core interface, or INode::Delete
};

class StaleHandles : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        Interface* ip = GetCOREInterface();
        ip->ResetScene();
        while (ip->NumViews() > 0) ip->DestroyView(ip->GetView(0));
        ip->CreateView(40, 30);
        ivyInterface().leafOldAlgorithm = false;
        call("initIvy");
    }
    void TearDown() override {
        try {
            call("unregisterDisplayRedraw");
        } catch (const MAXException&) {
        }
        ivyInterface().leafOldAlgorithm = false;
        GetCOREInterface()->ResetScene();
    }

    IvySession& model() { return *ivyInterface().model; }

    // Climb cube, rotated seed, custom leaf, grown roots and every kind of output node at once:
    // a copy-mode leaf mesh first, then instance leaves (the instance build keeps leafNode).
    void buildEverything() {
        climb = cubeNode(Point3(0, 0, 0), 50.0f);
        seed = seedNodeAt(Point3(-25.0f, -51.0f, -45.0f));
        leaf = cubeNode(Point3(0, 0, 0), 2.0f);
        ASSERT_TRUE(call("setClimbNode", {FPValue::Node(climb)}).b);
        ASSERT_TRUE(call("setSeedNode", {FPValue::Node(seed)}).b);
        ASSERT_TRUE(call("setLeafCustomNode", {FPValue::Node(leaf)}).b);
        call("setUseLeafCustomNode", {FPValue::Bool(true)});
        script::set_property(ivy(), "ivysize", FPValue::Float(1.0f));
        script::set_property(ivy(), "leafprobability", FPValue::Float(0.2f));
        call("registerDisplayRedraw");
        crt_srand(7);
        for (int i = 0; i < 30; ++i) call("grow");
        call("drawBranches", {FPValue::Int(1)});
        call("drawSplines");
        call("setLeavesInstanceMode", {FPValue::Bool(false)});
        call("drawLeaves", {FPValue::Int(1), FPValue::Int(3)});
        call("setLeavesInstanceMode", {FPValue::Bool(true)});
        call("drawLeaves", {FPValue::Int(1), FPValue::Int(3)});
        held = {MAXNode::intern(climb), MAXNode::intern(seed), MAXNode::intern(leaf)};
    }

    std::vector<INode*> victims(Kind kind) {
        IvySession& m = model();
        switch (kind) {
        case Seed: return {seed};
        case CustomLeaf: return {leaf};
        case Branch: return {m.branchNode};
        case LeafMesh: return {m.leafNode};
        case Spline: return {m.splineNode};
        case OneLeafInstance:
            if (m.leafInstanceNodes.empty()) return {};
            return {m.leafInstanceNodes[m.leafInstanceNodes.size() / 2]};
        case AllLeafInstances: return m.leafInstanceNodes;
        case Climb: return {climb};
        case Everything: return GetCOREInterface()->GetSceneNodes();
        }
        return {};
    }

    // Every function of the table by name, then every property read and written back. Node
    // arguments are the script's values of nodes that may have been deleted.
    void callEverything() {
        FPInterfaceDesc* d = ivy()->GetDesc();
        Point3 a(5.0f, -60.0f, 10.0f), b(5.0f, -40.0f, 10.0f), axis(0, 0, 1);
        BOOL climbing = FALSE;
        std::vector<const FPFunctionDef*> order;
        for (const auto& fn : d->functions)
            if (ToUtf8(fn.internal_name) != "initIvy") order.push_back(&fn);
        order.push_back(d->FindFunction("initIvy"));
        size_t nodeArg = 0;
        for (const FPFunctionDef* fn : order) {
            std::vector<FPValue> args;
            for (const auto& pd : fn->params) {
                switch (pd.type) {
                case TYPE_INODE: args.push_back(FPValue::Val(held[nodeArg++ % held.size()].get())); break;
                case TYPE_FLOAT: args.push_back(FPValue::Float(2.0f)); break;
                case TYPE_INT: args.push_back(FPValue::Int(1)); break;
                case TYPE_bool: args.push_back(FPValue::Bool(true)); break;
                case TYPE_BOOL_BR: args.push_back(FPValue::BOOLRef(&climbing)); break;
                case TYPE_POINT3_BR:
                    args.push_back(FPValue::PtRef(ToUtf8(fn->internal_name) == "computeCollision" && args.empty() ? &a
                                                  : ToUtf8(fn->internal_name) == "computeCollision"           ? &b
                                                                                                      : &axis));
                    break;
                default: FAIL() << "unexpected argument type in " << ToUtf8(fn->internal_name);
                }
            }
            SCOPED_TRACE(ToUtf8(fn->internal_name));
            ScriptValueScope scope;
            FPValue r = script::call(ivy(), ToUtf8(fn->internal_name), args);
            if (r.type == TYPE_VALUE && r.v) scope.protect(r.v);
            GetCOREInterface()->RedrawViews(0);
            expectNoStaleHandle();
        }
        for (const auto& pd : d->props) {
            SCOPED_TRACE(ToUtf8(pd.internal_name));
            FPValue v = script::get_property(ivy(), ToUtf8(pd.internal_name));
            script::set_property(ivy(), ToUtf8(pd.internal_name), v);
        }
    }

    void expectNoStaleHandle() {
        IvySession& m = model();
        for (INode* h : {m.seedNode, m.leafCustomNode, m.branchNode, m.leafNode, m.splineNode}) {
            EXPECT_TRUE(!h || live(h));
        }
        for (INode* n : m.leafInstanceNodes) {
            EXPECT_TRUE(!n || live(n));
        }
    }

    INode *climb = nullptr, *seed = nullptr, *leaf = nullptr;
    std::vector<ValueRef> held;
};

TEST_P(StaleHandles, DeletedNodeIsForgottenAndEveryOperationStillWorks) {
    const Case c = GetParam();
    buildEverything();
    IvySession& m = model();
    std::vector<INode*> gone = victims(c.kind);
    gone.erase(std::remove(gone.begin(), gone.end(), nullptr), gone.end());
    ASSERT_FALSE(gone.empty()) << "the session made no such node";
    std::set<INode*> goneSet(gone.begin(), gone.end());
    const size_t listSize = m.leafInstanceNodes.size();

    Interface* ip = GetCOREInterface();
    if (c.kind == Everything && c.byScene) ip->ResetScene();
    else
        for (INode* n : gone) c.byScene ? ip->DeleteNode(n) : n->Delete(0, TRUE);

    for (INode* h : {m.seedNode, m.leafCustomNode, m.branchNode, m.leafNode, m.splineNode})
        EXPECT_EQ(goneSet.count(h), 0u);
    if (c.kind == OneLeafInstance) {
        // The entry is cleared in place; the list keeps its order and length.
        ASSERT_EQ(m.leafInstanceNodes.size(), listSize);
        EXPECT_EQ(m.leafInstanceNodes[listSize / 2], nullptr);
    }
    for (INode* n : m.leafInstanceNodes) EXPECT_EQ(goneSet.count(n), 0u);
    expectNoStaleHandle();

    // The getters answer undefined for a deleted output.
    {
        ScriptValueScope scope;
        for (const char* getter : {"getBranchesMesh", "getLeavesMesh", "getBranchesSpline"}) {
            FPValue v = call(getter);
            if (v.type == TYPE_VALUE && v.v && v.v->tag() == ValueTag::Node) {
                EXPECT_NE(static_cast<MAXNode*>(v.v)->to_node(), nullptr) << getter;
            }
        }
    }
    callEverything();
    expectNoStaleHandle();
    EXPECT_FALSE(ip->IsSceneRedrawDisabled());
}

const Case kCases[] = {
    {"Seed", Seed, true},
    {"SeedByNode", Seed, false},
    {"CustomLeaf", CustomLeaf, true},
    {"Branch", Branch, true},
    {"LeafMesh", LeafMesh, false},
    {"Spline", Spline, true},
    {"OneLeafInstance", OneLeafInstance, false},
    {"AllLeafInstances", AllLeafInstances, true},
    {"Climb", Climb, true},
    {"EverythingOneByOne", Everything, false},
    {"SceneReset", Everything, true},
};
INSTANTIATE_TEST_SUITE_P(Kinds, StaleHandles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class StaleHandleBehaviour : public StaleHandles {};

// With the seed node gone the outputs are built in world space: the branch mesh's world box holds
// every growth node.
TEST_F(StaleHandleBehaviour, WithoutTheSeedNodeOutputsAreInWorldSpace) {
    buildEverything();
    IvySession& m = model();
    GetCOREInterface()->DeleteNode(seed);
    ASSERT_EQ(m.seedNode, nullptr);
    call("drawBranches", {FPValue::Int(1)});
    ASSERT_NE(m.branchNode, nullptr);
    Matrix3 tm = m.branchNode->GetNodeTM(0);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(tm.GetRow(r)[k], r == k ? 1.0f : 0.0f);
    Box3 box = worldBox(m.branchNode);
    box.EnlargeBy(2.0f);
    for (const auto& root : m.roots) {
        if (root.nodes.size() < 3) continue;
        for (const auto& g : root.nodes) EXPECT_TRUE(box.Contains(g.position));
    }
}

// The climb node's deletion leaves the captured surface in charge: growth after it is bit for bit
// the growth of a model whose climb node is still there.
TEST_F(StaleHandleBehaviour, DeletingTheClimbNodeKeepsTheCapturedSurface) {
    auto grow = [&](bool deleteClimb) {
        GetCOREInterface()->ResetScene();
        call("initIvy");
        INode* c = cubeNode(Point3(0, 0, 0), 50.0f);
        EXPECT_TRUE(call("setClimbNode", {FPValue::Node(c)}).b);
        script::set_property(ivy(), "ivysize", FPValue::Float(1.0f));
        Point3 at(-25.0f, -51.0f, -45.0f);
        call("setSeedPos", {FPValue::PtRef(&at)});
        if (deleteClimb) GetCOREInterface()->DeleteNode(c);
        script::set_property(ivy(), "useMultiCore", FPValue::Bool(false));
        crt_srand(11);
        for (int i = 0; i < 40; ++i) call("grow");
        return model().roots;
    };
    IvyRoots kept = grow(false), deleted = grow(true);
    ASSERT_EQ(kept.size(), deleted.size());
    size_t touching = 0;
    for (size_t r = 0; r < kept.size(); ++r) {
        ASSERT_EQ(kept[r].nodes.size(), deleted[r].nodes.size());
        for (size_t i = 0; i < kept[r].nodes.size(); ++i) {
            const GrowthNode &a = kept[r].nodes[i], &b = deleted[r].nodes[i];
            EXPECT_EQ(a.position.x, b.position.x);
            EXPECT_EQ(a.position.y, b.position.y);
            EXPECT_EQ(a.position.z, b.position.z);
            EXPECT_EQ(a.climbing, b.climbing);
            touching += Length(b.adhesion) > 0.0f;
        }
    }
    EXPECT_GT(touching, 0u) << "the growth never felt the surface, so the comparison shows nothing";
}

// The leaf instance list refilled in place by a second build: deleting a node of the new build
// must still clear its entry (the list has the same length and buffer as before).
TEST_F(StaleHandleBehaviour, RefilledInstanceListIsStillWatched) {
    IvySession& m = model();
    std::vector<INode*> first, second;
    for (int i = 0; i < 6; ++i) first.push_back(cubeNode(Point3(0, 0, 0), 0.1f));
    for (int i = 0; i < 6; ++i) second.push_back(cubeNode(Point3(0, 0, 0), 0.1f));
    m.leafInstanceNodes = first;
    GetCOREInterface()->DeleteNode(first[0]); // the model indexes the list here
    EXPECT_EQ(m.leafInstanceNodes[0], nullptr);
    const INode* const* buffer = m.leafInstanceNodes.data();
    m.leafInstanceNodes.clear();
    for (INode* n : second) m.leafInstanceNodes.push_back(n);
    ASSERT_EQ(m.leafInstanceNodes.data(), buffer);
    for (int k : {3, 0, 5}) {
        GetCOREInterface()->DeleteNode(second[static_cast<size_t>(k)]);
        EXPECT_EQ(m.leafInstanceNodes[static_cast<size_t>(k)], nullptr) << k;
    }
    GetCOREInterface()->DeleteNode(first[2]); // not listed any more: nothing changes
    EXPECT_EQ(m.leafInstanceNodes[2], second[2]);
}

} // namespace
