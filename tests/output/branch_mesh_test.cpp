#include <array>
#include <cmath>
#include "host/notify.h"
#include "output/adhesion_smoothing.h"
#include "output/mesh_builder.h"
#include "output_fixture.h"
#include "host/win_ui.h"

using namespace outtest;

namespace {

class BranchMesh : public OutputTest {
protected:
    void draw(int matID = 3) { call("drawBranches", {FPValue::Int(matID)}); }
};

TEST_F(BranchMesh, CountsPerRootSize) {
    struct Case {
        std::vector<int> sizes;
        size_t vertices, builderFaces;
        int meshFaces;
    };
    const Case cases[] = {
        {{3}, 9, 18, 6},
        {{5}, 15, 30, 18},
        {{1, 2}, 0, 0, 0},
        {{}, 0, 0, 0},
        {{3, 1, 4, 2}, 21, 42, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sizes));
        m->roots.clear();
        for (int n : c.sizes) m->roots.push_back(straightRoot(n));
        draw();
        const MeshBuilder& b = *m->branchBuilder;
        EXPECT_EQ(b.vertices.size(), c.vertices);
        EXPECT_EQ(b.texCoords.size(), c.vertices);
        EXPECT_EQ(b.faces.size(), c.builderFaces);
        const Mesh& mesh = branchMesh();
        EXPECT_EQ(mesh.getNumVerts(), static_cast<int>(c.vertices));
        EXPECT_EQ(mesh.getNumFaces(), c.meshFaces);
        EXPECT_EQ(mesh.getNumVertCol(), static_cast<int>(c.vertices));
        EXPECT_EQ(static_cast<int>(mesh.vcFace.size()), c.meshFaces);
        EXPECT_EQ(mesh.Map(3).getNumVerts(), static_cast<int>(c.vertices));
        EXPECT_EQ(mesh.Map(3).getNumFaces(), c.meshFaces);
        // Even an empty build makes its node.
        EXPECT_EQ(m->branchNode->NameUtf8().rfind("ivyBranch", 0), 0u);
    }
}

// Rings on a straight root along x: the ring's first point lies along +z (the x-z plane
// perpendicular), the other two are that offset rotated about the root by 2.09 and 4.18 radians.
TEST_F(BranchMesh, RingRadiiAndAngles) {
    struct Case {
        int parents;
        double f;
    };
    for (const Case& c : {Case{0, 2.0}, Case{1, 1.5}, Case{2, 4.0 / 3.0}}) {
        SCOPED_TRACE(c.parents);
        m->roots = {straightRoot(4, c.parents)};
        draw();
        const Mesh& mesh = branchMesh();
        ASSERT_EQ(mesh.getNumVerts(), 12);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const double radius = (1.3 - i / 3.0) * c.f * K();
            const double angles[3] = {0.0, 2.09, 4.18};
            for (int k = 0; k < 3; ++k) {
                const double a = angles[k];
                const Point3 expected(double(i), -radius * std::sin(a), radius * std::cos(a));
                expectNear(mesh.getVert(3 * i + k), expected, 2e-6f);
            }
        }
    }
}

TEST_F(BranchMesh, TextureCoordinatesAndColoursAlongTheRoot) {
    m->roots = {straightRoot(4), straightRoot(3)};
    draw(3);
    const Mesh& mesh = branchMesh();
    const MeshMap& map = mesh.Map(3);
    struct Ring {
        int first;
        float t, v;
    };
    // Colour rises by 1/n per ring from 0 at each root's start; v alternates from 1.
    const Ring rings[] = {{0, 0.0f, 1}, {3, 0.25f, 0}, {6, 0.5f, 1}, {9, 0.75f, 0},
                          {12, 0.0f, 1}, {15, 1.0f / 3.0f, 0}, {18, 2.0f / 3.0f, 1}};
    const float u[3] = {0.0f, 0.3f, 0.6f};
    for (const Ring& r : rings) {
        SCOPED_TRACE(r.first);
        for (int k = 0; k < 3; ++k) {
            const size_t i = static_cast<size_t>(r.first + k);
            EXPECT_FLOAT_EQ(mesh.vertCol[i].x, r.t);
            EXPECT_EQ(mesh.vertCol[i], Point3(mesh.vertCol[i].x, mesh.vertCol[i].x, mesh.vertCol[i].x));
            EXPECT_EQ(map.tv[i], Point3(u[k], r.v, 0.0f));
        }
    }
}

TEST_F(BranchMesh, FaceCornersAndFlags) {
    m->roots = {straightRoot(3), straightRoot(3)};
    draw(3);
    const Mesh& mesh = branchMesh();
    ASSERT_EQ(mesh.getNumFaces(), 12);
    // One tube segment per root; the second root's corners follow the first root's 9 vertices.
    const std::array<DWORD, 3> corners[12] = {{3, 0, 4},    {1, 4, 0},    {4, 1, 5},    {2, 5, 1},
                                              {5, 2, 3},    {0, 3, 2},    {12, 9, 13},  {10, 13, 9},
                                              {13, 10, 14}, {11, 14, 10}, {14, 11, 12}, {9, 12, 11}};
    for (int j = 0; j < 12; ++j) {
        SCOPED_TRACE(j);
        const Face& f = mesh.faces[static_cast<size_t>(j)];
        EXPECT_EQ((std::array<DWORD, 3>{f.v[0], f.v[1], f.v[2]}), corners[j]);
        const TVFace& tf = mesh.Map(3).tf[static_cast<size_t>(j)];
        EXPECT_EQ((std::array<DWORD, 3>{tf.t[0], tf.t[1], tf.t[2]}), corners[j]);
        const TVFace& cf = mesh.vcFace[static_cast<size_t>(j)];
        EXPECT_EQ((std::array<DWORD, 3>{cf.t[0], cf.t[1], cf.t[2]}), corners[j]);
        EXPECT_EQ(f.getEdgeVis(0), EDGE_VIS);
        EXPECT_EQ(f.getEdgeVis(1), EDGE_INVIS);
        EXPECT_EQ(f.getEdgeVis(2), EDGE_VIS);
        EXPECT_EQ(f.getSmGroup(), 2u);
        EXPECT_EQ(f.getMatID(), 3);
    }
}

// The builder keeps the faces of each root's last two nodes, skipped, and the corner colours
// from which prepare gives every ring its own node's colour.
TEST_F(BranchMesh, BuilderFacesSkipFlagsAndCornerColours) {
    m->roots = {straightRoot(4)};
    draw();
    const MeshBuilder& b = *m->branchBuilder;
    ASSERT_EQ(b.faces.size(), 24u);
    const Point3 zero(0, 0, 0);
    for (size_t j = 0; j < b.faces.size(); ++j) {
        SCOPED_TRACE(j);
        const BuilderFace& f = b.faces[j];
        const int node = static_cast<int>(j / 6);
        const float t = 0.25f * static_cast<float>(node);
        const Point3 T(t, t, t);
        EXPECT_EQ(f.skip, node >= 2);
        EXPECT_EQ(f.cornerColor[0], T);
        EXPECT_EQ(f.cornerColor[1], zero);
        EXPECT_EQ(f.cornerColor[2], j % 2 == 0 ? zero : T);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(f.texCoordIndex[c], f.vertexIndex[c]);
    }
    // The tip's faces point past the last vertex.
    EXPECT_EQ(b.faces[18].vertexIndex[0], 12u);
}

// The map channel and the material ID both come from matID: negative numbers are the hidden
// channels, numbers the host cannot hold as a channel still give the faces their ID.
TEST_F(BranchMesh, MaterialIdPicksChannelAndFaceId) {
    struct Case {
        int matID;
        bool hasChannel;
        MtlID faceID;
    };
    const Case cases[] = {{3, true, 3}, {0, true, 0}, {-1, true, 0xffff}, {-2, true, 0xfffe},
                          {-3, false, 0xfffd}, {65539, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matID);
        m->roots = {straightRoot(3)};
        ASSERT_NO_THROW(draw(c.matID));
        const Mesh& mesh = branchMesh();
        EXPECT_EQ(mesh.mapSupport(c.matID) != 0, c.hasChannel);
        if (c.hasChannel) {
            EXPECT_EQ(mesh.Map(c.matID).getNumVerts(), 9);
            EXPECT_EQ(mesh.Map(c.matID).getNumFaces(), 6);
            EXPECT_EQ(mesh.Map(c.matID).tv[3], Point3(0.0f, 0.0f, 0.0f));
            EXPECT_EQ(mesh.Map(c.matID).tv[1], Point3(0.3f, 1.0f, 0.0f));
        }
        if (c.matID != 0) {
            EXPECT_FALSE(mesh.mapSupport(0)) << "only the chosen channel is on";
        }
        for (const Face& f : mesh.faces) {
            EXPECT_EQ(f.getMatID(), c.faceID);
            EXPECT_EQ(f.getSmGroup(), 2u);
        }
    }
}

// One pass: a single vector spread over a window of eleven, ends standing in for the missing
// neighbours.
TEST(AdhesionSmoothing, OnePassSpreadsOverElevenNodesWithEndsRepeated) {
    struct Case {
        int n, hot;
        std::vector<float> weights; // per node, times 1/56
    };
    const Case cases[] = {
        {11, 5, {1, 2, 4, 7, 9, 10, 9, 7, 4, 2, 1}},
        {15, 7, {0, 0, 1, 2, 4, 7, 9, 10, 9, 7, 4, 2, 1, 0, 0}},
        {3, 0, {33, 23, 14}},
        {3, 2, {14, 23, 33}},
        {1, 0, {56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " nodes, vector at " << c.hot);
        IvyRoots roots = {straightRoot(c.n)};
        roots[0].nodes[static_cast<size_t>(c.hot)].adhesion = Point3(1.0f, -2.0f, 0.5f);
        smoothAdhesion(roots, 1);
        for (int i = 0; i < c.n; ++i) {
            const GrowthNode& g = roots[0].nodes[static_cast<size_t>(i)];
            const float w = c.weights[static_cast<size_t>(i)] / 56.0f;
            EXPECT_NEAR(g.adhesion.x, w, 1e-6f) << i;
            EXPECT_NEAR(g.adhesion.y, -2.0f * w, 2e-6f) << i;
            EXPECT_NEAR(g.adhesion.z, 0.5f * w, 1e-6f) << i;
            EXPECT_EQ(g.smoothedAdhesion, g.adhesion);
            EXPECT_EQ(g.position, Point3(float(i), 0.0f, 0.0f));
        }
    }
}

// Each drawBranches smooths five more passes: after one draw a single vector has spread as the
// window convolved with itself five times, after two draws ten times.
TEST_F(BranchMesh, EachDrawSmoothsFiveMorePasses) {
    const int n = 121, hot = 60;
    m->roots = {straightRoot(n), straightRoot(2)};
    m->roots[0].nodes[hot].adhesion = Point3(0.0f, 0.0f, 1.0f);
    m->roots[1].nodes[0].adhesion = Point3(1.0f, 0.0f, 0.0f);

    std::vector<double> spread(1, 1.0);
    const double w[11] = {1, 2, 4, 7, 9, 10, 9, 7, 4, 2, 1};
    auto convolve = [&] {
        std::vector<double> next(spread.size() + 10, 0.0);
        for (size_t i = 0; i < spread.size(); ++i)
            for (int k = 0; k < 11; ++k) next[i + static_cast<size_t>(k)] += spread[i] * w[k] / 56.0;
        spread = next;
    };
    for (int drawCount = 1; drawCount <= 2; ++drawCount) {
        SCOPED_TRACE(drawCount);
        draw();
        for (int p = 0; p < 5; ++p) convolve();
        const int reach = static_cast<int>(spread.size() / 2);
        for (int i = 0; i < n; ++i) {
            const int off = i - hot;
            const double expected = std::abs(off) <= reach ? spread[static_cast<size_t>(off + reach)] : 0.0;
            const GrowthNode& g = m->roots[0].nodes[static_cast<size_t>(i)];
            EXPECT_NEAR(g.adhesion.z, expected, 1e-6) << i;
            EXPECT_EQ(g.smoothedAdhesion, g.adhesion) << i;
        }
    }
    // Too short for a tube, still smoothed.
    EXPECT_LT(m->roots[1].nodes[0].adhesion.x, 1.0f);
    EXPECT_GT(m->roots[1].nodes[1].adhesion.x, 0.0f);
}

// Degenerate roots still give three distinct, finite points per ring.
TEST_F(BranchMesh, DegenerateRootsGiveFiniteRings) {
    struct Case {
        const char* name;
        IvyRoot root;
    };
    IvyRoot zeroLength = straightRoot(3);
    for (auto& g : zeroLength.nodes) g.length = 0.0f;
    const Case cases[] = {
        {"coincident nodes", makeRoot({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}})},
        {"all nodes at one point", makeRoot({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}})},
        {"along the y axis", makeRoot({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 1, 0}})},
        {"last node at length 0", zeroLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->roots = {c.root};
        ASSERT_NO_THROW(draw());
        const Mesh& mesh = branchMesh();
        ASSERT_EQ(mesh.getNumVerts(), 3 * static_cast<int>(c.root.nodes.size()));
        for (int i = 0; i < mesh.getNumVerts(); i += 3) {
            SCOPED_TRACE(i / 3);
            const Point3 p = c.root.nodes[static_cast<size_t>(i / 3)].position;
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(finite(mesh.getVert(i + k)));
                EXPECT_GT(Length(mesh.getVert(i + k) - p), 0.1f * K());
            }
            EXPECT_GT(Length(mesh.getVert(i) - mesh.getVert(i + 1)), 0.1f * K());
            EXPECT_GT(Length(mesh.getVert(i + 1) - mesh.getVert(i + 2)), 0.1f * K());
        }
    }
    // A root of zero length has no position along it, so every ring keeps the start radius.
    m->roots = {zeroLength};
    draw();
    EXPECT_NEAR(Length(branchMesh().getVert(6) - Point3(2, 0, 0)), 1.3f * 2.0f * K(), 1e-6f);
}

// The tip has no segment of its own: its ring stands across the segment that leads to it.
TEST_F(BranchMesh, TipRingFollowsTheLastSegment) {
    m->roots = {makeRoot({{0, 0, 0}, {0, 0, 1}, {3, 0, 1}})};
    draw();
    const Mesh& mesh = branchMesh();
    for (int k = 6; k < 9; ++k) EXPECT_NEAR(mesh.getVert(k).x, 3.0f, 1e-6f) << k;
    EXPECT_NEAR(Length(mesh.getVert(6) - Point3(3, 0, 1)), 0.3f * 2.0f * K(), 1e-6f);
}

// The build shows the wait cursor and the working flag while it runs, and restores both.
struct DuringBuild {
    int cursor = 0;
    bool working = false;
    static void onAdded(void* param, NotifyInfo*) {
        auto* self = static_cast<DuringBuild*>(param);
        self->cursor = CursorId(GetCursor());
        self->working = ivyInterface().model->working;
    }
};

TEST_F(BranchMesh, WaitCursorAndWorkingDuringTheBuild) {
    m->roots = {straightRoot(3)};
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    DuringBuild seen;
    RegisterNotification(DuringBuild::onAdded, &seen, NOTIFY_SCENE_ADDED_NODE);
    draw();
    UnRegisterNotification(DuringBuild::onAdded, &seen, NOTIFY_SCENE_ADDED_NODE);
    EXPECT_EQ(seen.cursor, IDC_WAIT_ID);
    EXPECT_TRUE(seen.working);
    EXPECT_EQ(CursorId(GetCursor()), IDC_ARROW_ID);
    EXPECT_FALSE(m->working);
    EXPECT_FALSE(call("isWorking").b);
}

TEST_F(BranchMesh, NextDrawReplacesTheBuilderAndCleanUpReleasesIt) {
    m->roots = {straightRoot(3)};
    draw();
    m->roots = {straightRoot(5)};
    draw();
    ASSERT_TRUE(m->branchBuilder);
    EXPECT_EQ(m->branchBuilder->vertices.size(), 15u);
    call("cleanUP");
    EXPECT_FALSE(m->branchBuilder);
    EXPECT_NE(m->branchNode, nullptr) << "cleanUP leaves the scene alone";
}

} // namespace
