#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include "host/call_lock.h"
#include "host/crt_rand.h"
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "host/script_engine.h"
#include "script/imxs_ivy.h"
#include "support/fixtures.h"

// A build hands control to the application while it runs (its progress listener). From there,
// calls that would change the model, its outputs or the scene are refused, because the build is
// still using them; reads stay allowed. Other threads wait until the build ends.
namespace {

using support::call;

// Roots of n nodes along x, one per row, so that the leaf build reports progress once per root.
void handMadeRoots(IvyModel& m, int roots, int n) {
    roots::clear(m.roots);
    for (int r = 0; r < roots; ++r) {
        IvyRoot root;
        for (int i = 0; i < n; ++i) {
            GrowthNode g;
            g.position = Point3(static_cast<float>(i), static_cast<float>(r), 0.0f);
            g.length = static_cast<float>(i);
            g.adhesion = Point3(0.0f, 0.0f, -1.0f); // pulled down: a leaf weight above zero
            root.nodes.push_back(g);
        }
        m.roots.push_back(root);
    }
}

class BuildGuard : public ::testing::Test {
protected:
    void SetUp() override {
        ip->ResetScene();
        call("initIvy");
        climb = support::triNode(support::floorAt(0.0f));
        ASSERT_TRUE(call("setClimbNode", {FPValue::Node(climb)}).b);
        handMadeRoots(*ivyInterface().model, 4, 12);
        ivyInterface().model->leafProbability = 0.2f;
        crt_srand(7);
    }
    void TearDown() override {
        ip->SetProgressListener(nullptr);
        ip->ResetScene();
    }
    Interface* ip = GetCOREInterface();
    INode* climb = nullptr;
};

struct Intrusion {
    const char* name;
    bool instanceMode;
    std::function<void(INode* climb)> act;
};

TEST_F(BuildGuard, ChangesFromInsideTheLeafBuildAreRefusedAndTheBuildCompletes) {
    const Intrusion cases[] = {
        {"initIvy", false, [](INode*) { call("initIvy"); }},
        {"resetMaxFile", false, [](INode*) { GetCOREInterface()->ResetScene(); }},
        {"delete the climb node", false, [](INode* c) { GetCOREInterface()->DeleteNode(c); }},
        {"delete the climb node by the node", true, [](INode* c) { c->Delete(0, FALSE); }},
        {"setLeavesInstanceMode(false)", true, [](INode*) { call("setLeavesInstanceMode", {FPValue::Bool(false)}); }},
        {"resetIvy", false, [](INode*) { call("resetIvy"); }},
        {"setClimbNode", false, [](INode* c) { call("setClimbNode", {FPValue::Node(c)}); }},
        {"deleteLeaves", true, [](INode*) { call("deleteLeaves"); }},
        {"cleanUP", false, [](INode*) { call("cleanUP"); }},
    };
    for (const Intrusion& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        IvySession* const m = ivyInterface().model;
        m->leavesInstanceMode = c.instanceMode;
        std::string refused;
        int updates = 0;
        bool readsWorked = false;
        ip->SetProgressListener([&](const ProgressEvent& e) {
            if (e.kind != ProgressEvent::Update || ++updates != 2) return;
            try {
                c.act(climb);
            } catch (const MAXException& err) {
                refused = err.message;
            }
            // Reads from the same place are answered.
            readsWorked = call("isWorking").b && call("getRootsCount").i == 4 && call("getLeavesCount").i > 0 &&
                          call("getIvyData").v != nullptr;
        });
        call("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
        ip->SetProgressListener(nullptr);

        EXPECT_NE(refused.find("a build is running (ZB_Ivy.drawLeaves)"), std::string::npos) << refused;
        EXPECT_TRUE(readsWorked);
        // Nothing the build used went away, and it finished.
        ASSERT_EQ(ivyInterface().model, m);
        EXPECT_EQ(ip->GetINodeByName(climb->GetName().c_str()), climb);
        EXPECT_EQ(m->roots.size(), 4u);
        EXPECT_FALSE(m->working);
        EXPECT_EQ(m->leavesInstanceMode, c.instanceMode);
        const int leaves = call("getLeavesCount").i;
        EXPECT_GT(leaves, 0);
        if (c.instanceMode) {
            EXPECT_EQ(static_cast<int>(m->leafInstanceNodes.size()), leaves);
        } else {
            ASSERT_NE(m->leafNode, nullptr);
        }
        // Once the build is over the same call goes through.
        EXPECT_NO_THROW(c.act(climb));
    }
}

TEST_F(BuildGuard, ReadsAndChangesOutsideABuildAreNotRefused) {
    ip->SetProgressListener([](const ProgressEvent&) {});
    EXPECT_NO_THROW(call("setLeavesInstanceMode", {FPValue::Bool(true)}));
    EXPECT_NO_THROW(call("drawSplines"));
    EXPECT_NO_THROW(call("deleteSplines"));
    EXPECT_NO_THROW(ip->DeleteNode(climb));
    EXPECT_NO_THROW(ip->ResetScene());
}

// Growth hands control to the application at each redraw after a branch: from there the model
// and the scene stay as they are.
TEST_F(BuildGuard, ChangesFromARedrawDuringGrowthAreRefused) {
    Point3 seed(0.0f, 0.0f, 0.5f);
    call("setSeedPos", {FPValue::PtRef(&seed)});
    script::set_property(support::ivy(), "distancereduction", FPValue::Float(0));
    IvySession* const m = ivyInterface().model;
    std::string refusedInit, refusedDelete;
    int redraws = 0;
    ip->SetRedrawListener([&] {
        if (++redraws != 1) return;
        EXPECT_TRUE(call("isWorking").b);
        EXPECT_GE(call("getRootsCount").i, 2);
        try {
            call("initIvy");
        } catch (const MAXException& e) {
            refusedInit = e.message;
        }
        try {
            GetCOREInterface()->DeleteNode(climb);
        } catch (const MAXException& e) {
            refusedDelete = e.message;
        }
    });
    for (int i = 0; i < 400 && redraws == 0; ++i) call("grow");
    ip->SetRedrawListener(nullptr);
    ASSERT_GT(redraws, 0) << "no branch in 400 iterations";
    EXPECT_NE(refusedInit.find("a build is running (ZB_Ivy.grow)"), std::string::npos) << refusedInit;
    EXPECT_NE(refusedDelete.find("a build is running (ZB_Ivy.grow)"), std::string::npos) << refusedDelete;
    EXPECT_EQ(ivyInterface().model, m);
    EXPECT_EQ(ip->GetINodeByName(climb->GetName().c_str()), climb);
    EXPECT_NO_THROW(call("grow"));
}

// A second thread that calls initIvy while the build runs waits for it: the build finishes on
// its model, then the other call runs.
TEST_F(BuildGuard, AnotherThreadWaitsForTheRunningBuild) {
    IvySession* const m = ivyInterface().model;
    std::atomic<bool> started{false}, finished{false};
    bool overlapped = false;
    std::thread other;
    ip->SetProgressListener([&](const ProgressEvent& e) {
        if (e.kind != ProgressEvent::Update) return;
        if (!other.joinable()) {
            other = std::thread([&] {
                started = true;
                call("initIvy");
                finished = true;
            });
            while (!started) std::this_thread::yield();
        }
        // Every chance for the other call to run into the build.
        for (int i = 0; i < 100 && !finished; ++i) std::this_thread::yield();
        if (finished) overlapped = true;
    });
    int leaves = 0;
    INode* leafNode = nullptr;
    {
        // The other thread's initIvy frees this model as soon as the build lets go of the call
        // lock: read what the build made while this thread still holds it.
        call_lock::CallScope hold("test");
        call("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
        leaves = m->leavesCount;
        leafNode = m->leafNode;
    }
    ASSERT_TRUE(other.joinable());
    other.join();
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(finished);
    EXPECT_NE(ivyInterface().model, m); // initIvy ran, after the build
    EXPECT_GT(leaves, 0);
    ASSERT_NE(leafNode, nullptr);
    EXPECT_EQ(ip->GetINodeByName(leafNode->GetName().c_str()), leafNode);
}

} // namespace
