// The current leaf builder's output: instances and copies of the default plane or a custom leaf
// node, the leaf mesh node, deleteLeaves, and the host state around a build.
#include <set>
#include "host/crt_rand.h"
#include "output_fixture.h"
#include "host/primitives.h"
#include "host/quat.h"

using namespace outtest;

namespace {

// A root along x at height z; its nodes are one unit apart.
IvyRoot rootAt(float x0, int n, float z = 0.0f) {
    // The points run from x0 in unit steps, so rootAt(10, 3) has nodes at x = 10, 11 and 12, with
    // y = 0 throughout.
    std::vector<Point3> p;
    for (int i = 0; i < n; ++i) p.emplace_back(x0 + static_cast<float>(i), 0.0f, z);
    IvyRoot r = makeRoot(p);
    // Every node gets the same unit pull along -z, as if the surface lay straight below the root.
    for (GrowthNode& g : r.nodes) g.adhesion = Point3(0, 0, -1);
    return r;
}

// A leaf object of two triangles with material IDs 4 and 7.
TriObject* twoTriangles() {
    TriObject* t = CreateNewTriObject();
    Mesh& mesh = t->GetMesh();
    mesh.setNumVerts(4);
    mesh.setVert(0, Point3(0, 0, 0));
    mesh.setVert(1, Point3(1, 0, 0));
    mesh.setVert(2, Point3(0, 1, 0));
    mesh.setVert(3, Point3(1, 1, 0));
    mesh.setNumFaces(2);
    mesh.faces[0].setVerts(0, 1, 2);
    // Listing 3, 2, 1 keeps the winding of the first triangle: both face +z and share the edge
    // between vertices 1 and 2.
    mesh.faces[1].setVerts(3, 2, 1);
    // IDs 4 and 7 lie outside the 1 to 3 that the ID range test expects to be drawn, so kept IDs
    // and drawn IDs cannot be confused.
    mesh.setFaceMtlIndex(0, 4);
    mesh.setFaceMtlIndex(1, 7);
    return t;
}

// Matches the prefix at position 0 of the name and keeps the order of GetSceneNodes, so a result
// can be compared directly with the order in which a build made its nodes.
std::vector<INode*> namedLike(const std::string& prefix) {
    std::vector<INode*> r;
    for (INode* n : GetCOREInterface()->GetSceneNodes())
        if (n->NameUtf8().rfind(prefix, 0) == 0) r.push_back(n);
    return r;
}

// Two straight roots of four and three nodes, a certain leaf at each node and two passes make the
// leaf count exact, so the tests can compare whole node lists and meshes despite the builder's use
// of rand.
class LeafInstances : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        m->roots = {rootAt(0, 4), rootAt(10, 3)};
        m->leafProbability = -1.0f; // every node with a length gets a leaf in every pass
        m->leafMultiplier = 2;
    }
    void TearDown() override {
        // The listener in HostStateDuringAndAfterABuild captures locals of the test body by
        // reference. They are gone by now, so it is dropped before the base teardown can raise
        // another progress event.
        GetCOREInterface()->SetProgressListener(nullptr);
        OutputTest::TearDown();
    }
    // Sets the mode first, since drawLeaves takes only the material ID range. The default range of
    // 1 to 1 is a single ID, with which copies keep the IDs of the leaf object.
    void draw(bool instances, int from = 1, int to = 1) {
        call("setLeavesInstanceMode", {FPValue::Bool(instances)});
        call("drawLeaves", {FPValue::Int(from), FPValue::Int(to)});
    }
    // Gives the source a distinct transform, offset position, rotation, scale and material, so
    // that a test can tell exactly which of them reach the leaves.
    INode* customLeaf() {
        INode* n = GetCOREInterface()->CreateObjectNode(twoTriangles());
        n->SetName("myLeaf");
        n->SetNodeTM(0, RotateZMatrix(0.3f) * TransMatrix(Point3(50, 0, 0)));
        n->SetObjOffsetPos(Point3(1, 2, 3));
        n->SetObjOffsetRot(Quat(AngAxis(Point3(1, 0, 0), 0.4f)));
        n->SetObjOffsetScale(ScaleValue(Point3(2, 2, 2)));
        n->SetMtl(NewStdMat("leafMat", Color(0, 1, 0)));
        EXPECT_TRUE(call("setLeafCustomNode", {FPValue::Node(n)}).b);
        // Choosing the node and switching its use on are separate calls; NothingToMakeLeavesFrom
        // turns the switch on with no node chosen.
        call("setUseLeafCustomNode", {FPValue::Bool(true)});
        return n;
    }
    // Two passes over 4 + 3 nodes, 14 leaves. It holds for the roots and multiplier of SetUp; a
    // test that replaces the roots has to work out its own count.
    const int kLeaves = 2 * (4 + 3);
};

TEST_F(LeafInstances, DefaultPlaneGivesOneNamedNodePerLeafSharingOnePlane) {
    draw(true);
    ASSERT_EQ(call("getLeavesCount").i, kLeaves);
    const std::vector<INode*> nodes = m->leafInstanceNodes;
    ASSERT_EQ(static_cast<int>(nodes.size()), kLeaves);
    EXPECT_EQ(namedLike("ivyLeaves"), nodes); // creation order, nothing else by that name
    std::set<std::string> names;
    for (INode* n : nodes) names.insert(n->NameUtf8());
    EXPECT_EQ(static_cast<int>(names.size()), kLeaves);

    Object* plane = nodes[0]->GetObjectRef();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->ClassID(), PLANE_CLASS_ID);
    IParamBlock2* pb = plane->GetParamBlock(0);
    EXPECT_EQ(pb->GetFloat(0), 1.0f);
    EXPECT_EQ(pb->GetFloat(1), 1.0f);
    EXPECT_EQ(pb->GetInt(2), 1);
    EXPECT_EQ(pb->GetInt(3), 1);
    EXPECT_EQ(pb->GetInt(6), 1);
    EXPECT_FALSE(GetUsePhysicalScaleUVs(plane));
    EXPECT_EQ(plane->RefCount(), kLeaves); // the plane's own node is gone

    // Each leaf sits at its growth node, in world space, in walk order.
    size_t i = 0;
    // Both passes over the first root come before the second root is walked: leaves 0 to 3 and
    // again 4 to 7 stand on the nodes of roots[0].
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 4; ++k) expectNear(nodes[i++]->GetNodeTM(0).GetTrans(), m->roots[0].nodes[k].position, 0.0f);
    for (INode* n : nodes) {
        EXPECT_EQ(n->GetObjectRef(), plane);
        // Half a unit along y moves the one-unit plane so that its edge, rather than its middle,
        // meets the growth node.
        expectNear(n->GetObjOffsetPos(), Point3(0, -0.5f, 0), 0.0f);
        EXPECT_EQ(n->GetMtl(), nullptr);
    }
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), kLeaves);

    const FPValue listed = call("getLeavesNodes");
    Array* arr = static_cast<Array*>(listed.v);
    ASSERT_EQ(arr->size(), kLeaves);
    for (int j = 0; j < kLeaves; ++j) EXPECT_EQ(static_cast<MAXNode*>((*arr)[j])->to_node(), nodes[static_cast<size_t>(j)]);
}

TEST_F(LeafInstances, CustomNodeLendsObjectMaterialAndOffsetPositionOnly) {
    INode* custom = customLeaf();
    const Matrix3 customTM = custom->GetNodeTM(0);
    draw(true);
    ASSERT_EQ(static_cast<int>(m->leafInstanceNodes.size()), kLeaves);
    // Instances share the custom node's object by pointer. Its 0.4 radian offset rotation and
    // double offset scale must not come along, hence the identity and unit checks.
    for (INode* n : m->leafInstanceNodes) {
        EXPECT_EQ(n->GetObjectRef(), custom->GetObjectRef());
        EXPECT_EQ(n->GetMtl(), custom->GetMtl());
        expectNear(n->GetObjOffsetPos(), Point3(1, 2, 3), 0.0f);
        EXPECT_TRUE(n->GetObjOffsetRot().IsIdentity());
        expectNear(n->GetObjOffsetScale().s, Point3(1, 1, 1), 0.0f);
    }
    // The source is only read.
    EXPECT_EQ(custom->GetNodeTM(0), customTM);
    EXPECT_EQ(custom->GetName(), _M("myLeaf"));
    expectNear(custom->GetObjOffsetPos(), Point3(1, 2, 3), 0.0f);
}

// The instance build serves as the reference: its vertices are taken to world space, the leaves
// are deleted, rand is rewound, and the merged mesh must then match vertex by vertex.
TEST_F(LeafInstances, CopyModeMergesEveryLeafIntoOneNodePlacedByTheSeed) {
    Interface* ip = GetCOREInterface();
    INode* seed = ip->CreateObjectNode(CreateNewTriObject());
    seed->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
    // With the animate button on, the second transform becomes a key at 1600 and the seed still
    // stands at (5, 0, 0) at time 0. The slider stays at 1600 for both builds, so using the
    // current time instead of time 0 for the mesh space would show up as a turned and shifted
    // mesh.
    ip->SetAnimateButtonState(TRUE);
    ip->SetTime(1600);
    seed->SetNodeTM(1600, RotateZMatrix(0.5f) * TransMatrix(Point3(5, 6, 0)));
    ip->SetAnimateButtonState(FALSE);
    seed->SetObjOffsetPos(Point3(1, 2, 3));
    seed->SetObjOffsetRot(Quat(AngAxis(Point3(0, 0, 1), 0.2f)));
    // The scale of 3 is there to be left behind: the leaf node takes the seed's offset position
    // and rotation but keeps unit scale.
    seed->SetObjOffsetScale(ScaleValue(Point3(3, 3, 3)));
    seed->SetName("seed");
    m->seedNode = seed;
    // Turns that depend on nothing random, so that the copies can be checked against instances
    // made from the same rand sequence.
    m->leafRotationZFrom = m->leafRotationZTo = 0.0f;
    m->leafAlignToSurface = m->leafAlignToGrowDir = false;

    const std::uint32_t start = 77;
    crt_set_rand_state(start);
    draw(true);
    std::vector<Point3> expected;
    for (INode* n : m->leafInstanceNodes) {
        const Mesh* mesh = n->GetObjectRef()->GetRenderMesh(0);
        // The object transform includes the node's object offset, which the node transform alone
        // would leave out.
        for (const Point3& v : mesh->verts) expected.push_back(v * n->GetObjectTM(0));
    }
    call("deleteLeaves");

    // The same start state gives the copies the same random turns and sizes as the instances;
    // without it the vertices could not be paired by index.
    crt_set_rand_state(start);
    draw(false, 2, 2);
    INode* leaf = m->leafNode;
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(namedLike("ivyLeaves"), std::vector<INode*>{leaf});
    EXPECT_EQ(ip->GetSceneNodeCount(), 2); // the seed and the leaves: no leaf node, no plane left
    EXPECT_TRUE(m->leafInstanceNodes.empty());
    EXPECT_EQ(leaf->GetNodeTM(1600), seed->GetNodeTM(1600));
    expectNear(leaf->GetObjOffsetPos(), Point3(1, 2, 3), 0.0f);
    EXPECT_EQ(leaf->GetObjOffsetRot(), seed->GetObjOffsetRot());
    expectNear(leaf->GetObjOffsetScale().s, Point3(1, 1, 1), 0.0f);
    EXPECT_EQ(leaf->GetMtl(), nullptr);
    EXPECT_EQ(call("getLeavesCount").i, kLeaves);

    // Copies lie in the seed's space at time 0 (a translation here), instances in world space.
    const Mesh& mesh = static_cast<TriObject*>(leaf->GetObjectRef())->GetMesh();
    ASSERT_EQ(mesh.getNumVerts(), static_cast<int>(expected.size()));
    EXPECT_EQ(mesh.getNumFaces(), kLeaves * 2);
    for (size_t i = 0; i < expected.size(); ++i) expectNear(mesh.verts[i] + Point3(5, 0, 0), expected[i], 1e-4f);
    // Each leaf's corners must be shifted by the vertices merged before it; an index past the end
    // would mean a wrong shift.
    for (const Face& f : mesh.faces)
        for (DWORD v : f.v) EXPECT_LT(v, static_cast<DWORD>(mesh.getNumVerts()));
    EXPECT_TRUE(mesh.mapSupport(1)); // the plane's texture coordinates come along
    EXPECT_EQ(mesh.Map(1).getNumFaces(), mesh.getNumFaces());
}

TEST_F(LeafInstances, CopyModeMaterialIds) {
    struct Case {
        const char* name;
        int from, to;
        // Expected IDs count from 0 while the range counts from 1, so 2 to 4 becomes 1 to 3. In
        // the last row, 0 becomes -1, which is 0xffff in 16 bits.
        int lowest, highest; // -1: the leaf object's own IDs
    } cases[] = {
        {"a range draws every face's ID", 2, 4, 1, 3},
        {"one ID keeps the object's", 3, 3, -1, -1},
        {"a reversed range keeps the object's", 5, 2, -1, -1},
        {"more IDs than one rand reaches", 0, 70000, -1 & 0xffff, 0xffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves and custom nodes of the previous case must go first, or the search for "myLeaf"
        // at the end would find more than this case's own node.
        GetCOREInterface()->ResetScene();
        call("deleteLeaves");
        m->roots = {rootAt(0, 10), rootAt(10, 10)};
        INode* custom = customLeaf();
        draw(false, c.from, c.to);
        ASSERT_NE(m->leafNode, nullptr);
        const Mesh& mesh = static_cast<TriObject*>(m->leafNode->GetObjectRef())->GetMesh();
        // Two triangles per leaf, two passes and 20 nodes: 80 faces.
        ASSERT_EQ(mesh.getNumFaces(), 2 * 2 * 20);
        std::set<int> ids;
        for (int f = 0; f < mesh.getNumFaces(); ++f) ids.insert(mesh.getFaceMtlIndex(f));
        // The masked lowest of the last row is 65535, not negative, so that row falls through to
        // the test on highest.
        if (c.lowest < 0) {
            EXPECT_EQ(ids, (std::set<int>{4, 7}));
        } else if (c.highest == 0xffff) {
            // There are 40 leaves, so one draw per leaf could give at most 40 different IDs; more
            // than 50 proves a draw per face.
            EXPECT_GT(ids.size(), 50u); // drawn face by face over the whole range
        } else {
            EXPECT_EQ(*ids.begin(), c.lowest);
            EXPECT_EQ(*ids.rbegin(), c.highest);
            EXPECT_EQ(ids.size(), 3u);
        }
        // Unlike instances, the merged node does not take over the custom node's material.
        EXPECT_EQ(m->leafNode->GetMtl(), nullptr);
        // No clone of the custom node is left behind.
        EXPECT_EQ(namedLike("myLeaf"), std::vector<INode*>{custom});
    }
}

TEST_F(LeafInstances, NothingToMakeLeavesFrom) {
    struct Case {
        const char* name;
        bool instances;
        bool deleteCustom; // set one, then delete it from the scene
    } cases[] = {{"instances, never set", true, false},
                 {"copies, never set", false, false},
                 {"copies, deleted from the scene", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCOREInterface()->ResetScene();
        call("initIvy");
        // The model pointer is fetched again after initIvy, and the roots and probability are set
        // on that model, so that no case leans on what SetUp prepared.
        m = ivyInterface().model;
        m->roots = {rootAt(0, 4)};
        m->leafProbability = -1.0f;
        // customLeaf registers the node before it is deleted, so the build meets a choice whose
        // node has left the scene.
        if (c.deleteCustom) customLeaf()->Delete(0, FALSE);
        call("setUseLeafCustomNode", {FPValue::Bool(true)});
        draw(c.instances);
        EXPECT_EQ(m->leavesCount, 0);
        EXPECT_TRUE(m->leafInstanceNodes.empty());
        // Finding no leaf source must still undo everything the build switched on: working flag,
        // progress bar, redraw lock and wait cursor.
        EXPECT_FALSE(m->working);
        EXPECT_FALSE(GetCOREInterface()->ProgressActive());
        EXPECT_FALSE(GetCOREInterface()->IsSceneRedrawDisabled());
        EXPECT_EQ(CursorId(GetCursor()), IDC_ARROW_ID);
        // Copy mode still leaves its (empty) leaf mesh node, as when no node passes the test.
        EXPECT_EQ(namedLike("ivyLeaves").size(), c.instances ? 0u : 1u);
    }
}

// What a redraw during the build would see, and what is left afterwards.
TEST_F(LeafInstances, HostStateDuringAndAfterABuild) {
    Interface* ip = GetCOREInterface();
    for (bool instances : {true, false}) {
        SCOPED_TRACE(instances ? "instances" : "copies");
        // Animation on at a time other than 0 is the state in which setting a transform would make
        // keys, so the builder has to suspend it and then restore it.
        ip->SetAnimateButtonState(TRUE);
        ip->SetTime(800);
        int updates = 0;
        ip->SetProgressListener([&](const ProgressEvent& e) {
            if (e.kind != ProgressEvent::Update) return;
            ++updates;
            EXPECT_TRUE(m->working);
            EXPECT_TRUE(ip->IsSceneRedrawDisabled());
            EXPECT_FALSE(ip->IsAnimating());
            EXPECT_EQ(CursorId(GetCursor()), IDC_WAIT_ID);
        });
        draw(instances);
        EXPECT_EQ(updates, 2);
        EXPECT_FALSE(m->working);
        EXPECT_FALSE(ip->IsSceneRedrawDisabled());
        EXPECT_TRUE(ip->IsAnimating());
        EXPECT_EQ(CursorId(GetCursor()), IDC_ARROW_ID);
        EXPECT_FALSE(ip->ProgressActive());
        // Placing leaves made no animation keys.
        for (INode* n : m->leafInstanceNodes) EXPECT_EQ(n->NumTMKeys(), 0);
        // Puts the scene back as it was, so that the copy build starts under the same conditions
        // as the instance build.
        ip->SetAnimateButtonState(FALSE);
        call("deleteLeaves");
    }
}

TEST_F(LeafInstances, DeleteLeavesRemovesTheLastBuildOnly) {
    draw(true);
    const std::vector<INode*> first = m->leafInstanceNodes;
    draw(true); // without deleteLeaves: the first build's leaves stay, unreachable
    const std::vector<INode*> second = m->leafInstanceNodes;
    ASSERT_EQ(static_cast<int>(second.size()), kLeaves);
    // The second build made nodes of its own; none of the first 14 was reused, which gives 28 in
    // the scene.
    for (INode* n : first) EXPECT_EQ(std::count(second.begin(), second.end(), n), 0);
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), 2 * kLeaves);

    call("deleteLeaves");
    EXPECT_TRUE(m->leafInstanceNodes.empty());
    EXPECT_EQ(call("getLeavesCount").i, 0);
    EXPECT_EQ(static_cast<Array*>(call("getLeavesNodes").v)->size(), 0);
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), kLeaves);
    // Looking the nodes up by handle shows that the first build's leaves are still in the scene,
    // not merely that the count fits.
    for (INode* n : first) EXPECT_EQ(GetCOREInterface()->GetINodeByHandle(n->GetHandle()), n);
    call("deleteLeaves"); // again: nothing left to do
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), kLeaves);

    // A copy build adds a single node, and deleting it brings the count back to the 14 leaves left
    // from the first build.
    draw(false);
    ASSERT_NE(m->leafNode, nullptr);
    call("deleteLeaves");
    EXPECT_TRUE(isUndefined(call("getLeavesMesh")));
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), kLeaves);
}

// A null node is refused with false and does not clear the earlier choice.
TEST_F(LeafInstances, SetLeafCustomNodeWithoutANodeKeepsTheOldOne) {
    INode* custom = customLeaf();
    EXPECT_FALSE(call("setLeafCustomNode", {FPValue::Node(nullptr)}).b);
    EXPECT_EQ(m->leafCustomNode, custom);
}

} // namespace
