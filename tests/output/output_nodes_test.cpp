// The nodes that drawBranches and drawSplines make: names, placement, replacement and deletion.
#include "output_fixture.h"
#include "host/quat.h"
#include "host/spline_shape.h"

using namespace outtest;

namespace {

// One row describes one kind of output by the script calls that draw, report and delete it, so a
// single test body can run over branches and splines alike.
struct Output {
    const char* name;
    const char* baseName;
    std::vector<FPValue> drawArgs;
    const char* draw;
    const char* getter;
    const char* remove;
    // A pointer to member rather than an INode*: m->*o.handle reads the handle as it stands at
    // that moment, so it follows redraws and deletions.
    INode* IvySession::*handle;
};

// The two rows differ in their arguments: drawBranches takes an integer, drawSplines takes
// nothing.
const Output kOutputs[] = {
    {"branches", "ivyBranch", {FPValue::Int(1)}, "drawBranches", "getBranchesMesh", "deleteBranches", &IvySession::branchNode},
    {"splines", "Ivy_Spline", {}, "drawSplines", "getBranchesSpline", "deleteSplines", &IvySession::splineNode},
};

class OutputNodes : public OutputTest {
protected:
    // Draws through the script interface, ignores the call's own result and returns the node the
    // model now holds.
    INode* draw(const Output& o) {
        call(o.draw, o.drawArgs);
        return m->*o.handle;
    }

    // A seed node keyed to move between time 0 and frame 10, with an object offset of its own.
    INode* animatedSeed() {
        Interface* ip = GetCOREInterface();
        INode* seed = ip->CreateObjectNode(CreateNewTriObject());
        seed->SetNodeTM(0, seedAt0);
        // Animate is on only around the second SetNodeTM, which makes that one a key at frame 10
        // and leaves the placement at time 0 alone. The current time stays at 1600 afterwards, and
        // the draws that follow rely on that.
        ip->SetAnimateButtonState(TRUE);
        ip->SetTime(now);
        seed->SetNodeTM(now, seedNow);
        ip->SetAnimateButtonState(FALSE);
        seed->SetObjOffsetPos(Point3(1, 2, 3));
        // Sine and cosine of 0.3 make a unit quaternion that turns 0.6 radians about z.
        seed->SetObjOffsetRot(Quat(0.0f, 0.0f, std::sin(0.3f), std::cos(0.3f)));
        seed->SetObjOffsetScale(ScaleValue(Point3(2, 3, 4)));
        return seed;
    }

    // 1600 ticks are frame 10 at 160 ticks a frame (4800 ticks a second, 30 frames a second).
    const TimeValue now = 1600;
    const Matrix3 seedAt0 = TransMatrix(Point3(10, 0, 0));
    // Row vectors apply the left matrix first: the seed turns in place and then moves to (10, 5,
    // 0), so the translation itself is not rotated.
    const Matrix3 seedNow = RotateZMatrix(0.5f) * TransMatrix(Point3(10, 5, 0));
};

TEST_F(OutputNodes, NamedPlacedAndReportedByTheGetter) {
    for (const Output& o : kOutputs) {
        SCOPED_TRACE(o.name);
        GetCOREInterface()->ResetScene();
        // The previous pass left the time at 1600 through animatedSeed.
        GetCOREInterface()->SetTime(0);
        m->roots = {straightRoot(4)};
        INode* seed = animatedSeed();
        m->seedNode = seed;

        EXPECT_TRUE(isUndefined(call(o.getter)));
        INode* node = draw(o);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->NameUtf8(), o.baseName);
        EXPECT_EQ(nodeOf(call(o.getter)), node);
        // The node stands where the seed is now; its geometry was taken at time 0.
        EXPECT_TRUE(node->GetNodeTM(now).Equals(seedNow, 1e-6f));
        // The offsets are compared exactly, since they are to be carried over unchanged; only the
        // transform gets a tolerance. The quaternion is compared by component, so its negative,
        // though the same rotation, would not pass.
        EXPECT_EQ(node->GetObjOffsetPos(), seed->GetObjOffsetPos());
        const Quat q = node->GetObjOffsetRot(), sq = seed->GetObjOffsetRot();
        EXPECT_TRUE(q.x == sq.x && q.y == sq.y && q.z == sq.z && q.w == sq.w);
        EXPECT_EQ(node->GetObjOffsetScale().s, seed->GetObjOffsetScale().s);
        EXPECT_FALSE(m->working);
    }
}

// Vertices and knots are the growth positions taken into the seed's space at time 0, whatever
// the seed does later.
TEST_F(OutputNodes, GeometryInTheSeedSpaceOfTimeZero) {
    const IvyRoot root = makeRoot({{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {12, 1, 2}});
    m->roots = {root};
    call("drawBranches", {FPValue::Int(1)});
    // This test has set no seed yet, so these vertices are in world space. They are copied because
    // the next draw gives the model another branch node.
    const Mesh world = branchMesh();

    m->seedNode = animatedSeed();
    call("drawBranches", {FPValue::Int(1)});
    call("drawSplines");
    const Mesh& local = branchMesh();
    ASSERT_EQ(local.getNumVerts(), world.getNumVerts());
    // At time 0 the seed is only shifted by 10 along x, so local is world minus (10, 0, 0). Had
    // the draw used the seed's current transform, the turn of 0.5 and the shift of 5 in y would
    // show here.
    for (int i = 0; i < local.getNumVerts(); ++i) expectNear(local.getVert(i), world.getVert(i) - Point3(10, 0, 0), 1e-5f);

    const Spline3D* s = static_cast<SplineShape*>(m->splineNode->GetObjectRef())->shape.GetSpline(0);
    // Four growth nodes give three knots: the last node, (12, 1, 2), gets none. Knot 1 is (11, 0,
    // 0) - (10, 0, 0) = (1, 0, 0).
    ASSERT_EQ(s->KnotCount(), 3);
    for (int i = 0; i < 3; ++i) expectNear(s->GetKnotPoint(i), root.nodes[size_t(i)].position - Point3(10, 0, 0), 1e-6f);
}

TEST_F(OutputNodes, WithoutSeedNodeWorldSpaceAtIdentity) {
    for (const Output& o : kOutputs) {
        SCOPED_TRACE(o.name);
        m->roots = {makeRoot({{5, 6, 7}, {6, 6, 7}, {7, 6, 7}})};
        m->seedNode = nullptr;
        INode* node = draw(o);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->GetNodeTM(GetCOREInterface()->GetTime()).IsIdentity());
        EXPECT_EQ(node->GetObjOffsetPos(), Point3(0, 0, 0));
    }
    const Spline3D* s = static_cast<SplineShape*>(m->splineNode->GetObjectRef())->shape.GetSpline(0);
    EXPECT_EQ(s->GetKnotPoint(0), Point3(5, 6, 7));
    // Only x is compared: the root runs along x, and a vertex of the tube may lie off its axis in
    // y and z.
    EXPECT_NEAR(branchMesh().getVert(0).x, 5.0f, 1e-6f);
}

TEST_F(OutputNodes, SecondDrawLeavesTheFirstNodeInTheScene) {
    for (const Output& o : kOutputs) {
        SCOPED_TRACE(o.name);
        // Without this reset the first branch node would still be in the scene during the splines
        // pass, and the count of 1 at the end would not hold.
        GetCOREInterface()->ResetScene();
        m->roots = {straightRoot(3)};
        INode* first = draw(o);
        INode* second = draw(o);
        ASSERT_NE(first, second);
        EXPECT_EQ(GetCOREInterface()->GetINodeByHandle(first->GetHandle()), first);
        EXPECT_EQ(first->NameUtf8(), o.baseName);
        // The host keeps names unique: the first node still owns the base name, so the second gets
        // the suffix 001.
        EXPECT_EQ(second->NameUtf8(), std::string(o.baseName) + "001");
        EXPECT_EQ(nodeOf(call(o.getter)), second);
        // Deleting removes only the node the model still knows.
        call(o.remove);
        EXPECT_EQ(GetCOREInterface()->GetINodeByHandle(first->GetHandle()), first);
        EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), 1);
    }
}

TEST_F(OutputNodes, DeleteRemovesTheNodeAndIsHarmlessWithoutOne) {
    for (const Output& o : kOutputs) {
        SCOPED_TRACE(o.name);
        GetCOREInterface()->ResetScene();
        // Nothing has been drawn in this pass yet, so this is the delete with no node behind it.
        EXPECT_NO_THROW(call(o.remove));
        m->roots = {straightRoot(3)};
        INode* node = draw(o);
        // The handle is taken before the delete, because the node pointer must not be used
        // afterwards.
        const ULONG handle = node->GetHandle();
        call(o.remove);
        EXPECT_EQ(m->*o.handle, nullptr);
        EXPECT_EQ(GetCOREInterface()->GetINodeByHandle(handle), nullptr);
        EXPECT_TRUE(isUndefined(call(o.getter)));
        EXPECT_NO_THROW(call(o.remove));
    }
}

// A node the user deletes by hand is forgotten, so delete never reaches a gone node.
TEST_F(OutputNodes, NodeDeletedByHandIsForgotten) {
    for (const Output& o : kOutputs) {
        SCOPED_TRACE(o.name);
        m->roots = {straightRoot(3)};
        INode* node = draw(o);
        // This goes through the host and not through the script's delete call, so the model has to
        // learn of it by itself.
        GetCOREInterface()->DeleteNode(node);
        EXPECT_TRUE(isUndefined(call(o.getter)));
        EXPECT_NO_THROW(call(o.remove));
    }
}

} // namespace
