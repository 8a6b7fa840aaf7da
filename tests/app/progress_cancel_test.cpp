// The host's cancel request belongs to one progress operation: a leaf build after a cancelled one
// runs to its end.
#include <gtest/gtest.h>
#include "app_fixture.h"
#include "crt_rand.h"
#include "win_ui.h"

namespace {

class CancelOnce : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ivy.call("initIvy");
        for (const char* a : {"ivysize=1", "leafmultiplier=3", "leafprobability=0"}) ivy.assign(a);
        INode* climb = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
        Mesh& m = static_cast<TriObject*>(climb->GetObjectRef())->GetMesh();
        m.setNumVerts(4);
        m.setNumFaces(2);
        m.setVert(0, Point3(-50, 0, 0)), m.setVert(1, Point3(50, 0, 0)), m.setVert(2, Point3(50, 0, 100)),
            m.setVert(3, Point3(-50, 0, 100));
        m.faces[0].setVerts(0, 1, 2), m.faces[1].setVerts(0, 2, 3);
        INode* seed = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
        Matrix3 tm(TRUE);
        tm.SetTrans(Point3(0, -1, 1));
        seed->SetNodeTM(0, tm);
        ivy.call("setSeedNode", {FPValue::Node(seed)});
        ivy.call("setClimbNode", {FPValue::Node(climb)});
        for (int i = 0; i < 60; ++i) ivy.call("grow");
        SetMessageBoxResponder([](const MessageBoxCall&) { return IDYES; });
    }
    void TearDown() override { SetMessageBoxResponder(nullptr); }
    int leaves() {
        crt_srand(7); // the same draws each time
        ivy.call("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
        return ivy.call("getLeavesCount").i;
    }
    IvyDriver ivy{ivyInterface()};
};

TEST_F(CancelOnce, ANewProgressOperationStartsWithoutTheLastOnesCancel) {
    const int full = leaves();
    ASSERT_GT(full, 0);
    // A cancel made while a build runs (as the terminal turns Ctrl-C into one) cuts that build.
    GetCOREInterface()->SetProgressListener([](const ProgressEvent& e) {
        if (e.kind == ProgressEvent::Update) GetCOREInterface()->SetCancel(TRUE);
    });
    EXPECT_EQ(leaves(), 0);
    GetCOREInterface()->SetProgressListener(nullptr);
    const int answered = MessageBoxCount();
    // The request stays set after the build, but the next build is a new operation.
    EXPECT_TRUE(GetCOREInterface()->GetCancel());
    EXPECT_EQ(leaves(), full);
    EXPECT_EQ(MessageBoxCount(), answered) << "the next build asked about a cancel nobody made";
}

} // namespace
