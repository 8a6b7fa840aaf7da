/*
 * Calls the data-reading and clean-up functions of the ZB_Ivy interface by name, as a script
 * would, and compares the host values they return with the model they came from. The fixture makes
 * a fresh model and keeps a raw pointer to it, so a test can plant roots or node handles directly
 * and then read them back through call(). Exported roots are looked at in two ways: value by value
 * in expectRootEntry, and column by column through the packed form of the node lists.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "script/ivy_session.h"
#include "output/mesh_builder.h"
#include "script/imxs_ivy.h"
#include "host/script_engine.h"
#include "host/values.h"

namespace {

FPValue call(const std::string& name, std::vector<FPValue> args = {}) {
    return script::call(GetCOREInterfaceByName("ZB_Ivy"), name, args);
}

// Comparing bytes tells -0.0f from 0.0f, which == treats as equal. The adhesion vectors in
// handMadeRoots start with -0.0f, so an export that lost the sign would show.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The tag stands in for a run-time type check, which static_cast does not make. The result refers
// to v itself and not to a copy.
const Array& asArray(const Value* v) {
    EXPECT_EQ(v->tag(), ValueTag::Array);
    return *static_cast<const Array*>(v);
}
Point3 asPoint(const Value* v) {
    EXPECT_EQ(v->tag(), ValueTag::Point3);
    return static_cast<const Point3Value*>(v)->to_point3();
}
float asFloat(const Value* v) {
    EXPECT_EQ(v->tag(), ValueTag::Float);
    return static_cast<const Float*>(v)->to_float();
}

// Compares an exported root entry with the root, bit for bit.
void expectRootEntry(const Value* entryValue, const IvyRoot& root) {
    const Array& entry = asArray(entryValue);
    // An entry is {node list, alive, parents}. A failed ASSERT leaves this helper alone; the
    // calling test goes on with its next entry.
    ASSERT_EQ(entry.size(), 3);
    const Array& list = asArray(entry[0]);
    // This compares pointers: a boolean has to be the shared object that bool_result gives for
    // that state, not a new object with the same meaning.
    EXPECT_EQ(entry[1], bool_result(root.alive));
    ASSERT_EQ(entry[2]->tag(), ValueTag::Integer);
    EXPECT_EQ(static_cast<const Integer*>(entry[2])->to_int(), root.parents);
    ASSERT_EQ(list.size(), static_cast<int>(root.nodes.size()));
    for (int i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const GrowthNode& g = root.nodes[static_cast<size_t>(i)];
        const Array& node = asArray(list[i]);
        // A node record has seven slots: four points at 0 to 3, length at 4, floatLength at 5 and
        // climbing at 6. The order of pts has to follow slots 0 to 3, because k indexes both.
        ASSERT_EQ(node.size(), 7);
        const Point3 pts[4] = {g.position, g.primaryDirection, g.adhesion, g.smoothedAdhesion};
        for (int k = 0; k < 4; ++k) {
            const Point3 p = asPoint(node[k]);
            EXPECT_TRUE(sameBits(p.x, pts[k].x) && sameBits(p.y, pts[k].y) && sameBits(p.z, pts[k].z)) << k;
        }
        EXPECT_TRUE(sameBits(asFloat(node[4]), g.length));
        EXPECT_TRUE(sameBits(asFloat(node[5]), g.floatLength));
        EXPECT_EQ(node[6], bool_result(g.climbing));
    }
}

class DataExport : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        call("initIvy");
        // Read after initIvy, because that call replaces the model; a pointer taken earlier would
        // refer to the released one.
        m = ivyInterface().model;
    }
    void TearDown() override { GetCOREInterface()->ResetScene(); }

    // Two roots whose every field differs from the defaults and from each other.
    void handMadeRoots() {
        // Root a sets just the position of its single node and leaves the rest at the defaults.
        // Root b sets alive, parents and the seven fields of its two nodes.
        IvyRoot a;
        GrowthNode first;
        first.position = Point3(1.0f, 2.0f, 3.0f);
        a.nodes.push_back(first);
        IvyRoot b;
        b.alive = false;
        b.parents = 3;
        for (int i = 0; i < 2; ++i) {
            // The first node gets length 0, floatLength 0.1 and climbing true; the second gets
            // length 0.7, floatLength 1.1 and climbing false. Values such as 0.1f and 1.0f / 3.0f
            // are rounded in binary, so a detour through short text would be likely to change
            // their bits.
            GrowthNode g;
            g.position = Point3(0.1f * i, -7.25f, 1e-30f);
            g.primaryDirection = Point3(0.6f, 0.0f, -0.8f);
            g.adhesion = Point3(-0.0f, 0.3f, 0.1f * i);
            g.smoothedAdhesion = Point3(1.0f / 3.0f, 0.0f, 2.0f);
            g.length = 0.7f * i;
            g.floatLength = 0.1f + i;
            g.climbing = i == 0;
            b.nodes.push_back(g);
        }
        m->roots = {a, b};
    }

    IvySession* m = nullptr;
};

TEST_F(DataExport, IvyDataLayout) {
    handMadeRoots();
    FPValue r = call("getIvyData");
    ASSERT_EQ(r.type, TYPE_VALUE);
    const Array& all = asArray(r.v);
    ASSERT_EQ(all.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        expectRootEntry(all[i], m->roots[static_cast<size_t>(i)]);
    }
    // A root with only its first node: one entry, climbing.
    EXPECT_EQ(asArray(asArray(asArray(all[0])[0])[0])[6], &true_value);
    EXPECT_EQ(current_script_result(), r.v) << "the result is kept for the script";
    EXPECT_FALSE(m->working);
    EXPECT_EQ(call("getRootsCount").i, 2);
}

// Bulk readers copy the node lists' columns in this layout; a list in any other form would send them
// back to reading value by value.
TEST_F(DataExport, NodeListsArePackedFieldByField) {
    handMadeRoots();
    FPValue r = call("getIvyData");
    const Array& all = asArray(r.v);
    using K = FieldKind;
    // A field has the same index here as in the unpacked node record, so floats(4) is length and
    // bools(6) is climbing.
    const std::vector<FieldKind> layout = {K::Point3, K::Point3, K::Point3, K::Point3, K::Float, K::Float, K::Boolean};
    for (int i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        const IvyRoot& root = m->roots[static_cast<size_t>(i)];
        const PackedRecords* rec = asArray(asArray(all[i])[0]).packed();
        // A null pointer means the list is not packed; the assertion stops the test before rec is
        // used.
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(rec->fields(), layout);
        ASSERT_EQ(rec->count(), static_cast<int>(root.nodes.size()));
        for (int n = 0; n < rec->count(); ++n) {
            const GrowthNode& g = root.nodes[static_cast<size_t>(n)];
            const Point3 pts[4] = {g.position, g.primaryDirection, g.adhesion, g.smoothedAdhesion};
            for (int k = 0; k < 4; ++k) {
                // The data lies by column: point3s(k) picks the field and [n] the node.
                const Point3 p = rec->point3s(k)[n];
                EXPECT_TRUE(sameBits(p.x, pts[k].x) && sameBits(p.y, pts[k].y) && sameBits(p.z, pts[k].z)) << n << " " << k;
            }
            EXPECT_TRUE(sameBits(rec->floats(4)[n], g.length));
            EXPECT_TRUE(sameBits(rec->floats(5)[n], g.floatLength));
            EXPECT_EQ(rec->bools(6)[n], g.climbing);
        }
    }
}

TEST_F(DataExport, NoRootsGiveAnEmptyArray) {
    FPValue r = call("getIvyData");
    // With no roots the answer is still an array, of size 0, and not undefined, so a script can
    // loop over it without a special case.
    EXPECT_EQ(asArray(r.v).size(), 0);
    EXPECT_EQ(call("getRootsCount").i, 0);
}

// What a script already holds is a copy: later changes to the roots do not reach it.
TEST_F(DataExport, ReturnedArrayIsUnchangedByLaterChanges) {
    handMadeRoots();
    // Copied by value before the calls, because the model's own roots are edited and cleared
    // below.
    const IvyRoots snapshot = m->roots;
    FPValue first = call("getIvyData");
    FPValue again = call("getIvyData");
    // Two calls must give two distinct arrays; with a shared one, a later call could rewrite what
    // a script still holds.
    ASSERT_NE(first.v, again.v);
    for (int i = 0; i < 2; ++i) expectRootEntry(asArray(again.v)[i], snapshot[static_cast<size_t>(i)]);

    // Several ways for a link to the model to show through are tried in turn: a node edited in
    // place, a node list and a root list that grow and may move their storage, a drawing call, and
    // lastly the removal of the roots.
    m->roots[1].nodes[0].position = Point3(100, 100, 100);
    m->roots[0].nodes.push_back(GrowthNode());
    m->roots.push_back(m->roots[0]);
    call("drawBranches", {FPValue::Int(1)}); // rewrites adhesion vectors in place
    m->roots.clear();
    const Array& all = asArray(first.v);
    ASSERT_EQ(all.size(), 2);
    for (int i = 0; i < 2; ++i) expectRootEntry(all[i], snapshot[static_cast<size_t>(i)]);
}

// The same against real growth, once growth is available in this build.
TEST_F(DataExport, ReturnedArrayIsUnchangedByGrowth) {
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    mesh.setNumVerts(4);
    mesh.verts = {Point3(0, 0, 0), Point3(10, 0, 0), Point3(0, 10, 0), Point3(0, 0, 10)};
    mesh.setNumFaces(4);
    mesh.faces[0].setVerts(0, 2, 1);
    mesh.faces[1].setVerts(0, 1, 3);
    mesh.faces[2].setVerts(0, 3, 2);
    mesh.faces[3].setVerts(1, 2, 3);
    INode* climb = GetCOREInterface()->CreateObjectNode(tri);
    // The seed lies on the climb object: face 0 is the triangle in the plane z = 0 with legs of
    // 10, and 1 + 1 is less than 10.
    Point3 seed(1, 1, 0);
    call("setSeedPos", {FPValue::PtRef(&seed)});
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(climb)}).b);
    call("grow");
    const IvyRoots snapshot = m->roots;
    // No grow call comes between the snapshot and this one, so both describe the same moment.
    FPValue held = call("getIvyData");
    for (int i = 0; i < 5; ++i) call("grow");
    // Shows that the extra grow calls did add nodes; without this the comparison below could pass
    // because nothing had changed.
    ASSERT_GT(m->roots[0].nodes.size(), snapshot[0].nodes.size());
    const Array& all = asArray(held.v);
    ASSERT_EQ(all.size(), static_cast<int>(snapshot.size()));
    for (int i = 0; i < all.size(); ++i) expectRootEntry(all[i], snapshot[static_cast<size_t>(i)]);
}

TEST_F(DataExport, NodeGettersReportTheModelsHandles) {
    struct Getter {
        const char* name;
        // A pointer to member lets one loop write the handle that belongs to the getter being
        // tested.
        INode* IvySession::*handle;
    };
    const Getter getters[] = {{"getBranchesMesh", &IvySession::branchNode},
                              {"getLeavesMesh", &IvySession::leafNode},
                              {"getBranchesSpline", &IvySession::splineNode}};
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        FPValue none = call(g.name);
        ASSERT_EQ(none.type, TYPE_VALUE);
        EXPECT_EQ(none.v, &undefined);
        INode* node = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
        m->*g.handle = node;
        FPValue some = call(g.name);
        ASSERT_EQ(some.v->tag(), ValueTag::Node);
        EXPECT_EQ(static_cast<MAXNode*>(some.v)->to_node(), node);
        EXPECT_EQ(current_script_result(), some.v);
    }
}

TEST_F(DataExport, LeavesNodesInOrder) {
    Interface* ip = GetCOREInterface();
    std::vector<INode*> nodes;
    for (int i = 0; i < 3; ++i) nodes.push_back(ip->CreateObjectNode(CreateNewTriObject()));
    // The order 2, 0, 1 differs from the order of creation, so a getter that walked the scene
    // instead of this list would fail. It also puts nodes[0] at index 1, which the deletion below
    // relies on.
    m->leafInstanceNodes = {nodes[2], nodes[0], nodes[1]};
    // Set to true so that a call that cleared the flag on its way out would be noticed.
    const bool workingBefore = m->working = true; // not touched by this call
    const Array& r = asArray(call("getLeavesNodes").v);
    EXPECT_EQ(m->working, workingBefore);
    m->working = false;
    ASSERT_EQ(r.size(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(r[i]->tag(), ValueTag::Node);
        EXPECT_EQ(static_cast<MAXNode*>(r[i])->to_node(), m->leafInstanceNodes[static_cast<size_t>(i)]);
    }
    // A leaf deleted by hand keeps its place, as undefined.
    ip->DeleteNode(nodes[0]);
    // Fetched again because r was built before the deletion. The deleted node was at index 1, and
    // as its slot stays, nodes[1] is still found at index 2, in line with leafInstanceNodes.
    const Array& after = asArray(call("getLeavesNodes").v);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[1], &undefined);
    EXPECT_EQ(static_cast<MAXNode*>(after[2])->to_node(), nodes[1]);

    m->leafInstanceNodes.clear();
    EXPECT_EQ(asArray(call("getLeavesNodes").v).size(), 0);
}

TEST_F(DataExport, CleanUpReleasesOnlyTheBuilders) {
    EXPECT_NO_THROW(call("cleanUP")); // nothing to release yet
    m->branchBuilder = std::make_unique<MeshBuilder>();
    m->leafBuilder = std::make_unique<MeshBuilder>();
    INode* node = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
    // This handle and the roots are planted to show that cleanUP leaves them in place.
    m->branchNode = node;
    handMadeRoots();
    call("cleanUP");
    EXPECT_FALSE(m->branchBuilder);
    EXPECT_FALSE(m->leafBuilder);
    EXPECT_EQ(m->branchNode, node);
    EXPECT_EQ(m->roots.size(), 2u);
    // The builders are already null by now, so a repeated call must do without them.
    EXPECT_NO_THROW(call("cleanUP"));
    EXPECT_FALSE(m->branchBuilder);
}

} // namespace
