// Attaching meshes under a transform: geometry, faces, material offsets, map channels and vertex
// colours present on either side, mirrored attachments, and several attachments in a row.
#include <gtest/gtest.h>
#include "host/mesh_delta.h"

namespace {

// One triangle at (0,0,0) (1,0,0) (0,1,0), material ID mtl, optionally with map channel ch.
Mesh triangle(MtlID mtl, int ch = -100, bool colours = false) {
    Mesh m;
    m.setNumVerts(3);
    m.setVert(0, Point3(0, 0, 0));
    m.setVert(1, Point3(1, 0, 0));
    m.setVert(2, Point3(0, 1, 0));
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[0].setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_VIS);
    m.faces[0].setSmGroup(4);
    m.faces[0].setMatID(mtl);
    if (ch != -100) {
        m.setMapSupport(ch);
        MeshMap& map = m.Map(ch);
        map.setNumVerts(3);
        map.tv = {UVVert(0.1f, 0.2f, 0), UVVert(0.3f, 0.4f, 0), UVVert(0.5f, 0.6f, 0)};
        map.tf[0].setTVerts(2, 1, 0);
    }
    if (colours) {
        m.setNumVertCol(3);
        m.vertCol = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
        m.setNumVCFaces(1);
        m.vcFace[0].setTVerts(0, 1, 2);
    }
    return m;
}

void attach(Mesh& into, const Mesh& add, const Matrix3& tm, int matOffset = 0) {
    MeshDelta md(into);
    md.AttachMesh(into, add, tm, matOffset);
    md.Apply(into);
}

// The texture vertex a face corner maps to in a channel.
UVVert uvOf(const Mesh& m, int ch, int face, int corner) {
    const MeshMap& map = m.Map(ch);
    return map.tv[map.tf[static_cast<size_t>(face)].t[corner]];
}

TEST(MeshDelta, AppendsMovedGeometryWithReindexedFacesAndOffsetMaterials) {
    Mesh into = triangle(1);
    attach(into, triangle(2), TransMatrix(Point3(10, 0, 0)), 5);
    attach(into, triangle(0xffff), ScaleMatrix(Point3(2, 2, 2)), 1);
    ASSERT_EQ(into.getNumVerts(), 9);
    ASSERT_EQ(into.getNumFaces(), 3);
    EXPECT_EQ(into.verts[4], Point3(11, 0, 0));
    EXPECT_EQ(into.verts[8], Point3(0, 2, 0));
    EXPECT_EQ((std::vector<DWORD>{into.faces[1].v[0], into.faces[1].v[1], into.faces[1].v[2]}), (std::vector<DWORD>{3, 4, 5}));
    EXPECT_EQ(into.faces[2].v[0], 6u);
    EXPECT_EQ(into.faces[0].getMatID(), 1);
    EXPECT_EQ(into.faces[1].getMatID(), 7);
    EXPECT_EQ(into.faces[2].getMatID(), 0); // wraps in 16 bits
    for (const Face& f : into.faces) {
        EXPECT_EQ(f.smGroup, 4u);
        EXPECT_EQ(f.getEdgeVis(1), EDGE_INVIS);
    }
}

TEST(MeshDelta, ChannelsOfEitherSideSurviveAndMissingOnesMapToZero) {
    Mesh into = triangle(0, 1);
    attach(into, triangle(0, 2), Matrix3(TRUE));
    attach(into, triangle(0, -1), Matrix3(TRUE));
    ASSERT_EQ(into.getNumFaces(), 3);
    for (int ch : {-1, 1, 2}) {
        SCOPED_TRACE(ch);
        ASSERT_TRUE(into.mapSupport(ch));
        ASSERT_EQ(into.Map(ch).getNumFaces(), 3);
        for (const TVFace& t : into.Map(ch).tf)
            for (DWORD i : t.t) EXPECT_LT(i, static_cast<DWORD>(into.Map(ch).getNumVerts()));
    }
    EXPECT_EQ(uvOf(into, 1, 0, 0), UVVert(0.5f, 0.6f, 0)); // the original face keeps its mapping
    EXPECT_EQ(uvOf(into, 2, 1, 0), UVVert(0.5f, 0.6f, 0)); // the attached face brings its own
    EXPECT_EQ(uvOf(into, 2, 0, 1), UVVert(0, 0, 0));       // faces without the channel map to zero
    EXPECT_EQ(uvOf(into, 1, 1, 2), UVVert(0, 0, 0));
    EXPECT_EQ(uvOf(into, -1, 2, 1), UVVert(0.3f, 0.4f, 0));
    EXPECT_FALSE(into.mapSupport(0));
}

TEST(MeshDelta, VertexColoursMergeWithWhiteForFacesWithout) {
    Mesh into = triangle(0);
    attach(into, triangle(0, -100, true), Matrix3(TRUE));
    attach(into, triangle(0), Matrix3(TRUE));
    ASSERT_EQ(into.vcFace.size(), 3u);
    EXPECT_EQ(into.vertCol[into.vcFace[0].t[0]], Point3(1, 1, 1));
    EXPECT_EQ(into.vertCol[into.vcFace[1].t[2]], Point3(0, 0, 1));
    EXPECT_EQ(into.vertCol[into.vcFace[2].t[1]], Point3(1, 1, 1));
}

TEST(MeshDelta, MirroredAttachmentKeepsFacesPointingOut) {
    Mesh into;
    const Mesh add = triangle(0, 1);
    attach(into, add, ScaleMatrix(Point3(-1, 1, 1)));
    const Face& f = into.faces[0];
    const Point3 n = (into.verts[f.v[1]] - into.verts[f.v[0]]) ^ (into.verts[f.v[2]] - into.verts[f.v[0]]);
    EXPECT_GT(n.z, 0.0f); // the original faces +z; mirroring in x alone must not turn it over
    // Each corner keeps its texture vertex, and each edge its visibility.
    for (int c = 0; c < 3; ++c) {
        const int original = f.v[c] == 0 ? 0 : (f.v[c] == 1 ? 1 : 2);
        EXPECT_EQ(uvOf(into, 1, 0, c), uvOf(add, 1, 0, original));
    }
    EXPECT_EQ(f.getEdgeVis(0), EDGE_VIS);   // was edge 2 (corner 2 to 0)
    EXPECT_EQ(f.getEdgeVis(1), EDGE_INVIS); // edge 1 reversed
}

TEST(MeshDelta, SeveralAttachmentsBeforeOneApply) {
    Mesh into = triangle(0);
    MeshDelta md(into);
    md.AttachMesh(into, triangle(0), TransMatrix(Point3(0, 0, 1)), 0);
    md.AttachMesh(into, triangle(0, 3), TransMatrix(Point3(0, 0, 2)), 0);
    EXPECT_EQ(into.getNumFaces(), 1); // nothing changes before Apply
    md.Apply(into);
    md.Apply(into); // the queue is empty now
    ASSERT_EQ(into.getNumFaces(), 3);
    EXPECT_EQ(into.verts[into.faces[2].v[0]], Point3(0, 0, 2));
    EXPECT_EQ(into.Map(3).getNumFaces(), 3);
    EXPECT_EQ(uvOf(into, 3, 1, 0), UVVert(0, 0, 0));
    EXPECT_EQ(uvOf(into, 3, 2, 0), UVVert(0.5f, 0.6f, 0));
}

} // namespace
