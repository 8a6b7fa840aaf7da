/*
 * Captures scene nodes as the climbing surface through the scripted calls, then inspects the model
 * behind them: mesh, transform, bounding sphere, world vertices and the seeded root. A successful
 * setClimbNode fills those fields and leaves a single fresh root at the seed position, which
 * ExpectSeededRoot checks for several tests. The seed can be set before or after a capture:
 * setSeedPos reseeds at once, while setSeedNode stores a position that the next capture picks up.
 * The later tests cover refused nodes, independence from the source node, and what a reseed or
 * reset discards.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "model/surface_queries.h"
#include "model_fixtures.h"
#include "host/poly_object.h"
#include "host/primitives.h"
#include "host/scene_objects.h"
#include "host/spline_shape.h"

using namespace fixtures;

namespace {

class ClimbCapture : public ModelTest {};

// Checks for a root nothing has grown from: one live root of generation 0 with a single climbing
// node at the given point, heading along +z. The ASSERT lines guard the indexing after them, but a
// failure there returns from this helper alone and the calling test carries on.
void ExpectSeededRoot(const IvyModel& m, const Point3& at) {
    ASSERT_EQ(m.roots.size(), 1u);
    const IvyRoot& r = m.roots[0];
    EXPECT_TRUE(r.alive);
    EXPECT_EQ(r.parents, 0);
    ASSERT_EQ(r.nodes.size(), 1u);
    const GrowthNode& n = r.nodes[0];
    EXPECT_TRUE(sameBits(n.position, at));
    EXPECT_TRUE(sameBits(n.primaryDirection, Point3(0, 0, 1)));
    EXPECT_TRUE(sameBits(n.adhesion, Point3(0, 0, 0)));
    EXPECT_TRUE(sameBits(n.smoothedAdhesion, Point3(0, 0, 0)));
    EXPECT_EQ(n.length, 0.0f);
    EXPECT_EQ(n.floatLength, 0.0f);
    EXPECT_TRUE(n.climbing);
}

TEST_F(ClimbCapture, CubeOfEdgeTwoAtTheOriginHasRadiusRootThree) {
    INode* cube = CreateBoxNode(2, 2, 2, Point3(0, 0, -1)); // pivot at the base: centred on the origin
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(cube)}).b);
    EXPECT_TRUE(call("isInitialized").b);
    ASSERT_EQ(model().climbMesh->getNumVerts(), 8);
    EXPECT_EQ(model().boundingSphereCenter, Point3(0, 0, 0));
    // Each corner lies at (±1, ±1, ±1), so its distance from the centre is sqrt(1 + 1 + 1).
    EXPECT_FLOAT_EQ(call("getBoundingSphereRadius").f, std::sqrt(3.0f));
    ExpectSeededRoot(model(), Point3(0, 0, 0));
}

// The centre is the vertex mean, not the box centre: extra vertices on one side pull it over.
TEST_F(ClimbCapture, BoundingSphereIsMeasuredFromTheVertexMean) {
    // The mean x is (0 + 4 + 4 + 4) / 4 = 3, and the offset of 1 puts it at 4. The farthest vertex
    // lands at x = 1, which gives radius 3; a box centre would give 3 and 2 instead. Vertex 3
    // belongs to no face and still counts.
    INode* n = triNode(meshOf({{0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 0, 0}}, {{0, 1, 2}}), Point3(1, 0, 0));
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(n)}).b);
    EXPECT_EQ(model().boundingSphereCenter, Point3(4, 0, 0));
    EXPECT_FLOAT_EQ(model().boundingSphereRadius, 3.0f);
}

TEST_F(ClimbCapture, EveryKindOfGeometryCapturesAsTheHostConvertsIt) {
    // The faces start at different corners and are not sorted, so a capture that rotated corners
    // or reordered faces would fail.
    Mesh tri = meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}}, {{2, 0, 1}, {4, 3, 0}, {1, 4, 2}});
    auto* poly = new PolyObject;
    for (const Point3& p : tri.verts) poly->GetMesh().NewVert(p);
    // The quad is expected to fan out from its first corner, as (0, 1, 2) and (0, 2, 3), ahead of
    // the triangle added after it.
    poly->GetMesh().NewFace({0, 1, 2, 3});
    poly->GetMesh().NewFace({4, 0, 3});
    struct Case {
        const char* what;
        INode* node;
        std::vector<std::array<DWORD, 3>> faces; // empty: the object's own triangles
    } cases[] = {
        {"triangle mesh, faces and corners kept", triNode(tri), {{2, 0, 1}, {4, 3, 0}, {1, 4, 2}}},
        {"editable poly, fans", GetCOREInterface()->CreateObjectNode(poly), {{0, 1, 2}, {0, 2, 3}, {4, 0, 3}}},
        {"box primitive", CreateBoxNode(1, 1, 1), {}},
        {"sphere primitive", CreateSphereNode(3, Point3(0, 0, 0), 8), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(call("setClimbNode", {FPValue::Node(c.node)}).b);
        const Mesh& got = *model().climbMesh;
        std::vector<std::array<DWORD, 3>> want = c.faces;
        // Primitives have no hand-written list, so the expected faces come from the object's own
        // render mesh at time 0.
        if (want.empty())
            for (const Face& f : c.node->GetObjectRef()->GetRenderMesh(0)->faces) want.push_back({f.v[0], f.v[1], f.v[2]});
        ASSERT_EQ(got.faces.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(got.faces[i].v[k], want[i][static_cast<size_t>(k)]) << i;
        EXPECT_EQ(model().surface->faces.size(), want.size());
    }
}

TEST_F(ClimbCapture, NonGeometryIsRefusedAndChangesNothing) {
    INode* good = CreateBoxNode(2, 2, 2);
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(good)}).b);
    Point3 seedAt(0.5f, 0.5f, 3);
    call("setSeedPos", {FPValue::PtRef(&seedAt)});
    // Holds on to the surface of the first good capture, since the loop below captures again for
    // each case. The comparison there is by vertex values, not by object identity.
    const auto surface = model().surface;
    const float radius = model().boundingSphereRadius;
    const Matrix3 tm = model().climbTM;

    INode* shape = GetCOREInterface()->CreateObjectNode(GetCOREInterface()->CreateInstance(SHAPE_CLASS_ID, SPLINESHAPE_CLASS_ID));
    struct Case {
        const char* what;
        INode* node;
    } cases[] = {
        {"light", CreateLightNode()},
        {"camera", CreateCameraNode()},
        {"spline shape", shape},
        {"no object", GetCOREInterface()->CreateObjectNode(nullptr)},
        {"undefined", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal leaves isInitialized false, so the good node is captured afresh first.
        // Without this, the isInitialized check would pass on the state left by the previous case.
        call("setClimbNode", {FPValue::Node(good)});
        call("setSeedPos", {FPValue::PtRef(&seedAt)});
        EXPECT_FALSE(call("setClimbNode", {FPValue::Node(c.node)}).b);
        // A refusal clears the initialized state although the earlier mesh, sphere and transform
        // stay in place, so a non-null climbMesh does not mean the last capture succeeded.
        EXPECT_FALSE(call("isInitialized").b);
        ASSERT_NE(model().climbMesh, nullptr);
        EXPECT_EQ(model().surface->worldVerts(), surface->worldVerts());
        EXPECT_EQ(model().boundingSphereRadius, radius);
        EXPECT_EQ(model().climbTM, tm);
        ExpectSeededRoot(model(), seedAt);
    }
}

// Under a transform that moves no vertex the surface reads the mesh's own vertices; a vertex the
// transform would change by a bit (a negative zero, an infinity) or a real move gets a copy.
TEST_F(ClimbCapture, WorldVerticesAreTheMeshsOwnWhereTheTransformMovesNone) {
    struct Case {
        const char* what;
        Point3 corner, offset;
        bool shared;
    };
    const Case cases[] = {
        {"identity", Point3(1, 2, 3), Point3(0, 0, 0), true},
        {"a negative zero", Point3(-0.0f, 2, 3), Point3(0, 0, 0), false},
        {"an infinity", Point3(INFINITY, 2, 3), Point3(0, 0, 0), false},
        {"moved", Point3(1, 2, 3), Point3(0, 0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh m = floorAt(0);
        m.verts[0] = c.corner;
        INode* n = triNode(m);
        n->SetObjOffsetPos(c.offset);
        ASSERT_TRUE(call("setClimbNode", {FPValue::Node(n)}).b);
        const std::vector<Point3>& w = model().surface->worldVerts();
        // Equal data pointers mean that both vectors are the same storage; equal values alone
        // would not show that no copy was made.
        EXPECT_EQ(w.data() == model().climbMesh->verts.data(), c.shared);
        ASSERT_EQ(w.size(), m.verts.size());
        for (size_t i = 0; i < w.size(); ++i) {
            const Point3 want = model().climbMesh->verts[i] * model().climbTM;
            // Bytes are compared because == treats -0.0 and 0.0 as equal and a NaN as unequal to
            // itself. Under the identity, -0.0 becomes 0.0 once the zero products are added, and
            // infinity times a zero matrix entry gives NaN.
            EXPECT_EQ(std::memcmp(&w[i], &want, sizeof want), 0) << i;
        }
    }
}

TEST_F(ClimbCapture, TakesTheObjectTransformAtTimeZeroAndKeepsItsOwnCopy) {
    INode* n = triNode(floorAt(0), Point3(0, 0, 0));
    n->SetObjOffsetPos(Point3(0, 0, 1));
    // With animation on, the transform set at time 100 is meant as a key that leaves time 0 alone.
    // The current time then moves to 100, so a capture that used the current time would pick up
    // the 50-unit lift.
    GetCOREInterface()->SetAnimateButtonState(TRUE);
    Matrix3 later(TRUE);
    later.SetTrans(Point3(0, 0, 50));
    n->SetNodeTM(100, later);
    GetCOREInterface()->SetAnimateButtonState(FALSE);
    GetCOREInterface()->SetTime(100);
    // Guards the setup: if both times gave the same position, the checks below could not tell
    // which one was captured.
    ASSERT_NE(n->GetObjectTM(100).GetTrans(), n->GetObjectTM(0).GetTrans());

    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(n)}).b);
    EXPECT_EQ(model().climbTM, n->GetObjectTM(0));
    EXPECT_TRUE(model().climbTM.GetTrans().Equals(Point3(0, 0, 1)));
    Matrix3 product = model().climbTM * model().climbInverseTM;
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(product.GetRow(r).Equals(Matrix3(TRUE).GetRow(r), 1e-6f)) << r;
    // The floor lies at z = 0 and the object offset lifts it by 1.
    for (const Point3& v : model().surface->worldVerts()) EXPECT_EQ(v.z, 1.0f);

    // Editing, moving and deleting the node afterwards leaves the captured surface as it was.
    const std::vector<Point3> before = model().surface->worldVerts();
    static_cast<TriObject*>(n->GetObjectRef())->mesh.verts[0] = Point3(99, 99, 99);
    n->SetNodeTM(0, later);
    GetCOREInterface()->DeleteNode(n);
    EXPECT_EQ(model().surface->worldVerts(), before);
    EXPECT_EQ(model().climbMesh->verts[0], Point3(-10, -10, 0));
    // The adhesion query still works with the node deleted. The point is 1 above the captured
    // floor at z = 1, and with a reach of 4 the pull is downward with strength 0.75, which agrees
    // with 1 - 1/4.
    EXPECT_EQ(surfaceAdhesion(model().surface.get(), Point3(2, -3, 2), 4), Point3(0, 0, -0.75f));
}

TEST_F(ClimbCapture, SeedNodePositionTakesEffectAtTheNextCapture) {
    INode* seed = CreateLightNode();
    Matrix3 tm(TRUE);
    // Scale and rotation are there to show that the seed position is the translation alone. The
    // translation is set last so that neither of them alters it.
    tm.Scale(Point3(2, 3, 4));
    tm.RotateZ(0.7f);
    tm.SetTrans(Point3(10, 20, 30));
    seed->SetNodeTM(0, tm);
    ASSERT_TRUE(call("setSeedNode", {FPValue::Node(seed)}).b);
    EXPECT_EQ(model().seedNode, seed);
    EXPECT_TRUE(model().seedPos.Equals(Point3(10, 20, 30), 1e-5f));
    // Choosing a seed node stores its position but creates no root; the root appears with the
    // capture below.
    EXPECT_EQ(call("getRootsCount").i, 0);

    EXPECT_FALSE(call("setSeedNode", {FPValue::Node(nullptr)}).b);
    EXPECT_EQ(model().seedNode, seed);

    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(CreateBoxNode(2, 2, 2))}).b);
    ExpectSeededRoot(model(), model().seedPos);
}

TEST_F(ClimbCapture, SeedPosAndResetReplaceTheGrownIvy) {
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(CreateBoxNode(20, 20, 20))}).b);
    for (int i = 0; i < 20; ++i) call("grow");
    // Makes sure the ivy really grew, or the single-node check after setSeedPos would prove
    // nothing.
    ASSERT_GT(model().roots[0].nodes.size(), 1u);
    Point3 p(1, 2, 3);
    call("setSeedPos", {FPValue::PtRef(&p)});
    ExpectSeededRoot(model(), p);
    EXPECT_EQ(model().seedPos, p);

    // Set by hand so that the reset has a true flag to clear, without growing the ivy until it
    // finishes.
    model().ivyCreated = true;
    call("resetIvy");
    EXPECT_EQ(call("getRootsCount").i, 0);
    EXPECT_FALSE(call("isIvyCreated").b);
    call("resetIvy"); // harmless on an empty ivy
    EXPECT_EQ(call("getRootsCount").i, 0);
}

} // namespace
