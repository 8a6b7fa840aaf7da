// The older leaf builder: one randomly tilted quad per leaf in one mesh, with every channel of
// the material range and material IDs shared by the two triangles of a leaf.
#include <set>
#include "host/crt_rand.h"
#include "output/mesh_builder.h"
#include "output_fixture.h"

using namespace outtest;

namespace {

class OldLeaves : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        ivyInterface().leafOldAlgorithm = true;
        std::vector<Point3> p;
        for (int i = 0; i < 6; ++i) p.emplace_back(static_cast<float>(i), 0.0f, 2.0f);
        m->roots = {makeRoot(p)};
        for (GrowthNode& g : m->roots[0].nodes) g.adhesion = Point3(0.3f, -0.2f, -0.5f);
        m->leafProbability = -1.0f; // every node: six leaves per pass
        m->leafMultiplier = 2;
    }
    void TearDown() override {
        ivyInterface().leafOldAlgorithm = false;
        OutputTest::TearDown();
    }
    const Mesh& draw(int from, int to) {
        call("drawLeaves", {FPValue::Int(from), FPValue::Int(to)});
        EXPECT_NE(m->leafNode, nullptr);
        return static_cast<TriObject*>(m->leafNode->GetObjectRef())->GetMesh();
    }
    float H() const { return 0.5f * m->sizeFactor * m->ivySize * m->boundingSphereRadius * m->leafSize; }
    const int n = 12;
};

TEST_F(OldLeaves, CountsChannelsAndPairedMaterialIds) {
    struct Case {
        const char* name;
        int from, to;
        std::vector<int> channels;
        std::set<int> ids; // the material IDs allowed (low 16 bits)
    } cases[] = {
        {"one channel", 1, 1, {1}, {0}},
        {"three channels", 1, 3, {1, 2, 3}, {0, 1, 2}},
        {"from a hidden channel", -1, 1, {-1, 0, 1}, {0xfffe, 0xffff, 0}},
        {"reversed range: the first ID alone", 4, 2, {4}, {3}},
    };
    const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        crt_set_rand_state(2024);
        const Mesh& mesh = draw(c.from, c.to);
        ASSERT_EQ(mesh.getNumVerts(), 4 * n);
        ASSERT_EQ(mesh.getNumFaces(), 2 * n);
        EXPECT_EQ(m->leavesCount, n);
        EXPECT_EQ(m->leafBuilder->vertices.size(), static_cast<size_t>(4 * n));
        for (int ch = -2; ch < std::max(mesh.getNumMaps(), 6); ++ch) {
            const bool wanted = std::count(c.channels.begin(), c.channels.end(), ch) > 0;
            ASSERT_EQ(mesh.mapSupport(ch) != FALSE, wanted) << ch;
            if (!wanted) continue;
            const MeshMap& map = mesh.Map(ch);
            ASSERT_EQ(map.getNumVerts(), 4 * n);
            for (int i = 0; i < 4 * n; ++i) expectNear(map.tv[static_cast<size_t>(i)], Point3(uv[i % 4][0], uv[i % 4][1], 0), 0.0f);
            for (int j = 0; j < 2 * n; ++j)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(map.tf[static_cast<size_t>(j)].t[k], mesh.faces[static_cast<size_t>(j)].v[k]);
        }
        std::set<int> ids;
        for (int j = 0; j < 2 * n; j += 2) {
            const Face& a = mesh.faces[static_cast<size_t>(j)];
            const Face& b = mesh.faces[static_cast<size_t>(j + 1)];
            EXPECT_EQ(a.getMatID(), b.getMatID());
            const DWORD N = static_cast<DWORD>(2 * j + 4);
            EXPECT_EQ((std::vector<DWORD>{a.v[0], a.v[1], a.v[2]}), (std::vector<DWORD>{N - 4, N - 3, N - 2}));
            EXPECT_EQ((std::vector<DWORD>{b.v[0], b.v[1], b.v[2]}), (std::vector<DWORD>{N - 1, N - 2, N - 3}));
            for (const Face* f : {&a, &b}) {
                EXPECT_EQ(f->smGroup, 2u);
                EXPECT_EQ(f->getEdgeVis(0), EDGE_VIS);
                EXPECT_EQ(f->getEdgeVis(1), EDGE_INVIS);
                EXPECT_EQ(f->getEdgeVis(2), EDGE_VIS);
            }
            ids.insert(a.getMatID());
        }
        for (int id : ids) EXPECT_EQ(c.ids.count(id), 1u) << id;
        // Drawn leaf by leaf: a range of three shows more than one of them.
        EXPECT_GE(ids.size(), std::min<size_t>(2, c.ids.size()));
        call("deleteLeaves");
    }
}

// Each quad is a square of side 2 H sigma around a centre at distance H from its node, with each
// corner moved by up to half that; all in the seed node's space.
TEST_F(OldLeaves, QuadsSitAroundTheirNodesInTheSeedSpace) {
    INode* seed = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
    seed->SetNodeTM(0, TransMatrix(Point3(100, 0, 0)));
    m->seedNode = seed;
    const Mesh& mesh = draw(1, 1);
    const float h = H();
    for (int leaf = 0; leaf < n; ++leaf) {
        const Point3 node = m->roots[0].nodes[static_cast<size_t>(leaf % 6)].position - Point3(100, 0, 0);
        for (int c = 0; c < 4; ++c) {
            const Point3 v = mesh.verts[static_cast<size_t>(4 * leaf + c)];
            EXPECT_TRUE(finite(v));
            // |centre| = H, half diagonal <= 1.5 H sqrt(2), offset <= 0.75 H.
            EXPECT_LT(Length(v - node), h * (1.0f + 1.5f * 1.4143f + 0.75f) * 1.001f);
        }
        const Point3 diagonal = mesh.verts[static_cast<size_t>(4 * leaf + 1)] - mesh.verts[static_cast<size_t>(4 * leaf + 2)];
        EXPECT_GT(Length(diagonal), 2.0f * 1.4142f * 0.5f * h - 2.0f * 0.75f * h); // not collapsed
    }
    EXPECT_EQ(m->leafNode->GetNodeTM(0), seed->GetNodeTM(0));
}

// Per leaf: the test, three for the centre, two for the angles, three per corner; then one
// material draw (or more, on rejection) per leaf and channel.
TEST_F(OldLeaves, DrawsInTheirOrder) {
    const std::uint32_t start = 31337;
    crt_set_rand_state(start);
    draw(1, 2);
    const std::uint32_t after = crt_rand_state();
    crt_set_rand_state(start);
    for (int i = 0; i < n * (1 + 3 + 2 + 12); ++i) crt_rand();
    for (int pass = 0; pass < 2; ++pass)
        for (int leaf = 0; leaf < n; ++leaf)
            while (crt_rand() >= 32767 - 32767 % 2) {
            }
    EXPECT_EQ(after, crt_rand_state());
}

TEST_F(OldLeaves, ZeroAdhesionAndNoLeavesStillGiveAValidNode) {
    for (GrowthNode& g : m->roots[0].nodes) g.adhesion = Point3(0, 0, 0);
    const Mesh& mesh = draw(1, 1);
    for (const Point3& v : mesh.verts) EXPECT_TRUE(finite(v));
    call("deleteLeaves");

    m->leafMultiplier = 0;
    const Mesh& empty = draw(1, 1);
    EXPECT_EQ(empty.getNumVerts(), 0);
    EXPECT_EQ(m->leafNode->GetName(), _M("ivyLeaves"));
    EXPECT_EQ(m->leavesCount, 0);
    EXPECT_FALSE(m->working);
    EXPECT_FALSE(GetCOREInterface()->ProgressActive());
}

TEST_F(OldLeaves, SecondBuildLeavesTheFirstNodeInTheScene) {
    draw(1, 1);
    INode* first = m->leafNode;
    draw(1, 1);
    EXPECT_NE(m->leafNode, first);
    EXPECT_EQ(GetCOREInterface()->GetINodeByHandle(first->GetHandle()), first);
    EXPECT_TRUE(m->leafInstanceNodes.empty());
    call("deleteLeaves");
    EXPECT_EQ(GetCOREInterface()->GetINodeByHandle(first->GetHandle()), first);
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), 1);
}

TEST_F(OldLeaves, HugeMaterialRangesFinish) {
    const Mesh& mesh = draw(-1000000000, 1000000000);
    EXPECT_EQ(mesh.getNumFaces(), 2 * n);
    EXPECT_TRUE(mesh.mapSupport(99));
}

} // namespace
