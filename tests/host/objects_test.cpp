/*
 * Checks the meshes that primitives build from their parameters and what survives conversion
 * between primitives, triangle meshes and polygon meshes. Small helpers derive normals and edge
 * counts from a finished mesh, so the shape tests judge winding and closedness from the geometry
 * itself and not from how it was generated. The conversion tests send a mesh along several routes
 * and demand identical vertices, corner order, edge visibility and map faces at the end. Objects
 * made directly or by conversion belong to the test and sit in a unique_ptr, while nodes belong to
 * the host's scene, which is emptied before each test.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

#include "host/interface.h"
#include "host/poly_object.h"
#include "host/primitives.h"
#include "host/scene_objects.h"

namespace {

class ObjectsTest : public ::testing::Test {
protected:
    // The interface and its scene are shared by the whole process. Without the reset, nodes from
    // an earlier test would stay in the scene and keep their names in use.
    void SetUp() override { GetCOREInterface()->ResetScene(); }
};

// k is a corner number from 0 to 2, not a vertex index; the face translates it into one.
Point3 corner(const Mesh& m, const Face& f, int k) { return m.verts[f.v[k]]; }
// The cross product of the two edges leaving corner 0 follows the right-hand rule, so corners that
// run counter-clockwise as seen by the viewer give a normal towards the viewer. Swapping two
// corners flips it.
Point3 faceNormal(const Mesh& m, const Face& f) {
    return Normalize((corner(m, f, 1) - corner(m, f, 0)) ^ (corner(m, f, 2) - corner(m, f, 0)));
}
// Lies in the plane of the triangle, so its offset from an inside point, dotted with the normal,
// has the same sign as for any other point of the face.
Point3 centroid(const Mesh& m, const Face& f) {
    return (corner(m, f, 0) + corner(m, f, 1) + corner(m, f, 2)) * (1.0f / 3.0f);
}

// Every directed edge appears once and its reverse once: closed, and consistently wound.
void ExpectClosedAndConsistent(const Mesh& m) {
    // Keyed by (from, to), so the two directions of one edge are separate entries. Two neighbours
    // wound alike run along their shared edge in opposite directions: faces 0-1-2 and 2-1-3 give
    // 1-2 and 2-1, once each.
    std::map<std::pair<DWORD, DWORD>, int> directed;
    for (const Face& f : m.faces)
        for (int k = 0; k < 3; ++k) ++directed[{f.v[k], f.v[(k + 1) % 3]}];
    // The reverse edge only needs to be present here, because its own count is checked when the
    // loop reaches it. A count of 2 means a flipped neighbour or a doubled face; a missing reverse
    // means a hole.
    for (const auto& [e, n] : directed) {
        EXPECT_EQ(n, 1) << "edge " << e.first << "-" << e.second << " used twice in one direction";
        EXPECT_EQ(directed.count({e.second, e.first}), 1u) << "open edge " << e.first << "-" << e.second;
    }
}

// For shapes that are convex around a point inside, outward means away from that point.
void ExpectFacingOutFrom(const Mesh& m, const Point3& inside) {
    for (size_t i = 0; i < m.faces.size(); ++i) {
        const Face& f = m.faces[i];
        // For the top of a box of height 2 seen from (0, 0, 1), the normal (0, 0, 1) dotted with
        // the offset gives 1; wound the other way it gives -1. The inside point must not lie on
        // the surface, since 0 fails too.
        EXPECT_GT(faceNormal(m, f) % (centroid(m, f) - inside), 0.0f) << "face " << i;
    }
}

// One shape with its exact expected counts, a point strictly inside it for the facing check, and
// its bounds in object space, which also fix where the pivot lies. make returns a new object that
// the caller must delete.
struct ClosedCase {
    const char* name;
    std::function<Object*()> make;
    int verts, faces;
    Point3 inside, bmin, bmax;
};

// Length runs along y and width along x, so box(4, 6, 2, ...) spans -2..2 in y and -3..3 in x. The
// height goes up from the pivot at z = 0, or down from it when negative. The caller owns the
// result.
Object* box(float l, float w, float h, int ls, int ws, int hs) {
    auto* b = new BoxObject;
    b->pblock2.SetValue(BoxObject::box_length, 0, l);
    b->pblock2.SetValue(BoxObject::box_width, 0, w);
    b->pblock2.SetValue(BoxObject::box_height, 0, h);
    b->pblock2.SetValue(BoxObject::box_lsegs, 0, ls);
    b->pblock2.SetValue(BoxObject::box_wsegs, 0, ws);
    b->pblock2.SetValue(BoxObject::box_hsegs, 0, hs);
    return b;
}

TEST_F(ObjectsTest, ClosedPrimitivesAreWatertightFacingOutWithTheirPivot) {
    // The counts assume that neighbouring parts share their vertices. The 2x3x1 box has a 4 by 3
    // grid on two levels, 24 vertices, and 6 + 6 + 2 + 2 + 3 + 3 = 22 quads, 44 triangles. The
    // sphere with 8 segments has 3 rings and 2 poles, with a fan of 8 at each pole and 2 bands of
    // 8 quads between. The cylinder has 3 side rings, one inner ring per cap and 2 cap centres.
    const ClosedCase cases[] = {
        {"box 1x1x1", [] { return box(4, 6, 2, 1, 1, 1); }, 8, 12, {0, 0, 1}, {-3, -2, 0}, {3, 2, 2}},
        {"box 2x3x1", [] { return box(4, 6, 2, 2, 3, 1); }, 4 * 3 * 2, 2 * (2 * 6 + 2 * 2 + 2 * 3), {0, 0, 1}, {-3, -2, 0}, {3, 2, 2}},
        {"box negative height", [] { return box(4, 6, -2, 1, 1, 1); }, 8, 12, {0, 0, -1}, {-3, -2, -2}, {3, 2, 0}},
        {"sphere 8", [] {
             auto* s = new SphereObject;
             s->pblock2.SetValue(SphereObject::sphere_radius, 0, 3.0f);
             s->pblock2.SetValue(SphereObject::sphere_segs, 0, 8);
             return static_cast<Object*>(s);
         }, 3 * 8 + 2, 2 * 8 + 2 * 2 * 8, {0, 0, 0}, {-3, -3, -3}, {3, 3, 3}},
        {"cylinder 6 sides 2 high 2 caps", [] {
             auto* c = new CylinderObject;
             IParamBlock2& pb = c->pblock2;
             pb.SetValue(CylinderObject::cyl_radius, 0, 2.0f);
             pb.SetValue(CylinderObject::cyl_height, 0, 5.0f);
             pb.SetValue(CylinderObject::cyl_sides, 0, 6);
             pb.SetValue(CylinderObject::cyl_hsegs, 0, 2);
             pb.SetValue(CylinderObject::cyl_capsegs, 0, 2);
             return static_cast<Object*>(c);
         }, 6 * (3 + 2) + 2, 2 * (6 + 2 * 6) + 2 * 2 * 6, {0, 0, 2.5f}, {-2, -1.7320508f, 0}, {2, 1.7320508f, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Object> obj(c.make());
        const Mesh& m = *obj->GetRenderMesh(0);
        EXPECT_EQ(m.getNumVerts(), c.verts);
        EXPECT_EQ(m.getNumFaces(), c.faces);
        ExpectClosedAndConsistent(m);
        ExpectFacingOutFrom(m, c.inside);
        // The six-sided cylinder has a corner on the x axis, so it reaches the full radius 2 in x
        // but only 2 * sin 60° = 1.732 in y. The tolerance leaves room for rounding in such
        // values.
        Box3 b = m.getBoundingBox();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.pmin[k], c.bmin[k], 1e-4f);
            EXPECT_NEAR(b.pmax[k], c.bmax[k], 1e-4f);
        }
    }
}

TEST_F(ObjectsTest, BoxSidesCarryTheirOwnSmoothingGroupAndMaterial) {
    std::unique_ptr<Object> b(box(2, 2, 2, 1, 1, 1));
    const Mesh& m = *b->GetRenderMesh(0);
    ASSERT_EQ(m.getNumFaces(), 12);
    // Fixes the order of the sides as well: bottom, top, -y, +x, +y, -x, with the two triangles of
    // side s at faces 2s and 2s + 1.
    const Point3 sideNormal[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    std::map<DWORD, int> groups;
    std::map<MtlID, int> ids;
    for (int s = 0; s < 6; ++s)
        for (int t = 0; t < 2; ++t) {
            const Face& f = m.faces[static_cast<size_t>(2 * s + t)];
            EXPECT_TRUE(faceNormal(m, f).Equals(sideNormal[s])) << "side " << s;
            ++groups[f.smGroup];
            ++ids[f.getMatID()];
            // The quad's diagonal is hidden, its outline shown.
            int visible = f.getEdgeVis(0) + f.getEdgeVis(1) + f.getEdgeVis(2);
            // Each triangle has two outline edges and one diagonal. A count of 2 does not depend
            // on which corner the triangle starts from.
            EXPECT_EQ(visible, 2);
        }
    EXPECT_EQ(groups.size(), 6u);
    EXPECT_EQ(ids.size(), 6u);
    for (const auto& [g, n] : groups) EXPECT_EQ(n, 2) << g;
}

TEST_F(ObjectsTest, PlaneIsACentredGridFacingUpWithTextureCoordinates) {
    // Made through the class IDs and set up by parameter number, as a caller does that knows only
    // the general object interface and not PlaneObject.
    std::unique_ptr<Object> obj(GetCOREInterface()->CreateInstance(GEOMOBJECT_CLASS_ID, PLANE_CLASS_ID));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ClassID(), PLANE_CLASS_ID);
    // The leaf builder's set-up: one unit square, one segment, mapping on.
    IParamBlock2* pb = obj->GetParamBlock(0);
    ASSERT_NE(pb, nullptr);
    pb->SetValue(0, 0, 1.0f);
    pb->SetValue(1, 0, 1.0f);
    pb->SetValue(2, 0, 1);
    pb->SetValue(3, 0, 1);
    // Parameter 6 switches the texture coordinates; the end of this test turns it off again and
    // expects channel 1 to disappear.
    pb->SetValue(6, 0, 1);
    const Mesh& m = *obj->GetRenderMesh(0);
    ASSERT_EQ(m.getNumVerts(), 4);
    ASSERT_EQ(m.getNumFaces(), 2);
    for (const Face& f : m.faces) EXPECT_TRUE(faceNormal(m, f).Equals(Point3(0, 0, 1)));
    Box3 b = m.getBoundingBox();
    EXPECT_TRUE(b.pmin.Equals(Point3(-0.5f, -0.5f, 0))) << b.pmin.x << " " << b.pmin.y;
    EXPECT_TRUE(b.pmax.Equals(Point3(0.5f, 0.5f, 0)));
    ASSERT_TRUE(m.mapSupport(1));
    const MeshMap& uv = m.Map(1);
    ASSERT_EQ(uv.getNumFaces(), 2);
    // Texture coordinates follow the positions: u with x, v with y, 0..1.
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) {
            Point3 p = m.verts[m.faces[static_cast<size_t>(f)].v[k]];
            Point3 t = uv.tv[uv.tf[static_cast<size_t>(f)].t[k]];
            // The unit square is centred on the pivot, so a corner at x = -0.5 has u = 0 and one
            // at x = 0.5 has u = 1. Going through the face corners checks the map faces together
            // with the coordinates.
            EXPECT_FLOAT_EQ(t.x, p.x + 0.5f);
            EXPECT_FLOAT_EQ(t.y, p.y + 0.5f);
        }

    // Changes a parameter after the mesh has been built and asks for the mesh again. m and uv were
    // taken before the change, so nothing below reads them.
    pb->SetValue(6, 0, 0);
    EXPECT_FALSE(obj->GetRenderMesh(0)->mapSupport(1));
}

TEST_F(ObjectsTest, RealWorldMapSizeScalesTextureCoordinatesToSceneUnits) {
    auto* p = new PlaneObject;
    std::unique_ptr<Object> owner(p);
    p->pblock2.SetValue(PlaneObject::plane_width, 0, 4.0f);
    p->pblock2.SetValue(PlaneObject::plane_length, 0, 2.0f);
    // Fetches the mesh anew on each call so that it sees the current setting. Starting from zero
    // is enough because the coordinates run upwards from 0, which makes the maximum the far corner
    // of the mapping.
    auto maxUV = [&] {
        Point3 mx(0, 0, 0);
        for (const Point3& t : p->GetRenderMesh(0)->Map(1).tv) mx = Point3(std::max(mx.x, t.x), std::max(mx.y, t.y), 0);
        return mx;
    };
    EXPECT_FALSE(GetUsePhysicalScaleUVs(p));
    // The test never sets the mapping parameter, so it relies on a new plane having texture
    // coordinates.
    EXPECT_TRUE(maxUV().Equals(Point3(1, 1, 0)));
    SetUsePhysicalScaleUVs(p, true);
    EXPECT_TRUE(GetUsePhysicalScaleUVs(p));
    // u now spans the width of 4 and v the length of 2, in place of 0..1 in both.
    EXPECT_TRUE(maxUV().Equals(Point3(4, 2, 0)));
    // Objects without texture coordinates take the call and ignore it.
    TriObject tri;
    SetUsePhysicalScaleUVs(&tri, true);
    EXPECT_FALSE(GetUsePhysicalScaleUVs(&tri));
}

TEST_F(ObjectsTest, PrimitivesConvertToNewMeshObjectsButAreNoneThemselves) {
    const std::pair<SClass_ID, Class_ID> classes[] = {{GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID},
                                                      {GEOMOBJECT_CLASS_ID, PLANE_CLASS_ID},
                                                      {GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID},
                                                      {GEOMOBJECT_CLASS_ID, CYLINDER_CLASS_ID}};
    for (const auto& [sid, cid] : classes) {
        std::unique_ptr<Object> obj(GetCOREInterface()->CreateInstance(sid, cid));
        ASSERT_NE(obj, nullptr);
        SCOPED_TRACE(obj->ClassName());
        EXPECT_EQ(obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
        EXPECT_FALSE(obj->IsSubClassOf(triObjectClassID));
        EXPECT_FALSE(obj->IsSubClassOf(polyObjectClassID));
        ASSERT_TRUE(obj->CanConvertToType(triObjectClassID));
        ASSERT_TRUE(obj->CanConvertToType(polyObjectClassID));

        // Every conversion here must return a new object. One that returned obj itself would have
        // two owners and be deleted twice.
        std::unique_ptr<Object> tri(obj->ConvertToType(0, triObjectClassID));
        ASSERT_NE(tri.get(), obj.get());
        ASSERT_TRUE(tri->IsSubClassOf(triObjectClassID));
        std::unique_ptr<Object> poly(obj->ConvertToType(0, polyObjectClassID));
        ASSERT_NE(poly.get(), obj.get());
        ASSERT_EQ(poly->ClassID(), polyObjectClassID);
        EXPECT_GT(static_cast<PolyObject*>(poly.get())->GetMesh().numf(), 0);
        // Through the poly or directly: the same triangles.
        std::unique_ptr<Object> viaPoly(poly->ConvertToType(0, triObjectClassID));
        const Mesh& a = static_cast<TriObject*>(tri.get())->mesh;
        const Mesh& b = static_cast<TriObject*>(viaPoly.get())->mesh;
        ASSERT_EQ(a.faces.size(), b.faces.size());
        // Compared exactly, without a tolerance: the detour through polygons may not move, merge
        // or reorder vertices.
        EXPECT_EQ(a.verts, b.verts);
        for (size_t i = 0; i < a.faces.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(a.faces[i].v[k], b.faces[i].v[k]);
    }
}

TEST_F(ObjectsTest, ParameterChangesRebuildTheMeshAndClonesKeepParameters) {
    auto* s = new SphereObject;
    std::unique_ptr<Object> owner(s);
    s->pblock2.SetValue(SphereObject::sphere_segs, 0, 6);
    // Building the mesh here matters: the radius is changed afterwards, so a mesh kept from this
    // call would show the old radius below. Six segments give 2 rings of 6 and 2 poles, 14
    // vertices.
    EXPECT_EQ(s->GetRenderMesh(0)->getNumVerts(), 2 * 6 + 2);
    s->pblock2.SetValue(SphereObject::sphere_radius, 0, 7.0f);
    std::unique_ptr<Object> copy(s->Clone());
    s->pblock2.SetValue(SphereObject::sphere_radius, 0, 1.0f);
    // Vertex 0 is the upper pole, so its z is the radius. The copy was made at radius 7 and the
    // original then set to 1; a shared parameter block would give 1 for both.
    EXPECT_FLOAT_EQ(copy->GetRenderMesh(0)->verts[0].z, 7.0f);
    EXPECT_FLOAT_EQ(s->GetRenderMesh(0)->verts[0].z, 1.0f);
    EXPECT_EQ(copy->GetRenderMesh(0)->getNumVerts(), 14);
}

TEST_F(ObjectsTest, PolygonsTriangulateAsFansInOrder) {
    PolyObject p;
    // All points lie on one line, because only indices, flags and IDs are compared and no normal
    // is needed.
    for (int i = 0; i < 7; ++i) p.GetMesh().NewVert(Point3(static_cast<float>(i), 0.0f, 0.0f));
    p.GetMesh().NewFace({0, 1, 2, 3, 4}, 2, 7);
    p.GetMesh().NewFace({6, 5, 4, 3}, 8, 1);
    p.GetMesh().NewFace({1, 2}, 1, 1); // too few corners: no triangle
    p.GetMesh().f[0].edgeVis[2] = false;
    MNMap& uv = p.GetMesh().maps[1];
    uv.v.resize(9);
    // Map faces run parallel to the polygons, one per polygon with one entry per corner, so the
    // two-cornered polygon has one too. The second face counts down from 8 to tell map indices
    // from vertex indices.
    uv.f = {{10 - 10, 1, 2, 3, 4}, {8, 7, 6, 5}, {0, 0}};

    std::unique_ptr<Object> tri(p.ConvertToType(0, triObjectClassID));
    ASSERT_NE(tri.get(), &p);
    const Mesh& m = static_cast<TriObject*>(tri.get())->mesh;
    struct Expect {
        DWORD v[3];
        int vis[3];
        DWORD sm;
        MtlID mat;
        DWORD tv[3];
    };
    // A polygon of n corners gives n - 2 triangles (0, i + 1, i + 2), here 3 + 2 + 0 = 5. Edge 1
    // of each triangle is a polygon edge and takes its visibility; edge 0 is one only in the first
    // triangle and edge 2 only in the last, and elsewhere they are hidden diagonals. Polygon edge
    // 2 runs from corner 2 to 3, which is edge 1 of triangle (0, 2, 3).
    const Expect want[] = {
        {{0, 1, 2}, {1, 1, 0}, 2, 7, {0, 1, 2}},
        {{0, 2, 3}, {0, 0, 0}, 2, 7, {0, 2, 3}}, // the polygon's hidden edge 2 stays hidden
        {{0, 3, 4}, {0, 1, 1}, 2, 7, {0, 3, 4}},
        {{6, 5, 4}, {1, 1, 0}, 8, 1, {8, 7, 6}},
        {{6, 4, 3}, {0, 1, 1}, 8, 1, {8, 6, 5}},
    };
    ASSERT_EQ(m.getNumFaces(), 5);
    ASSERT_TRUE(m.mapSupport(1));
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Face& f = m.faces[i];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(f.v[k], want[i].v[k]);
            EXPECT_EQ(f.getEdgeVis(k), want[i].vis[k]) << "edge " << k;
            EXPECT_EQ(m.Map(1).tf[i].t[k], want[i].tv[k]);
        }
        EXPECT_EQ(f.smGroup, want[i].sm);
        EXPECT_EQ(f.getMatID(), want[i].mat);
    }
}

TEST_F(ObjectsTest, TriangleMeshSurvivesTheWayThroughAPoly) {
    TriObject t;
    Mesh& m = t.mesh;
    m.setNumVerts(5);
    for (int i = 0; i < 5; ++i) m.verts[static_cast<size_t>(i)] = Point3(i, i * i, 1);
    m.setNumFaces(3);
    // The corners start at different places and do not ascend, so a conversion that rotated or
    // sorted them would be noticed.
    m.faces[0].setVerts(4, 0, 2);
    m.faces[1].setVerts(1, 3, 0);
    m.faces[2].setVerts(2, 4, 3);
    for (int i = 0; i < 3; ++i) {
        // Gives the three faces different patterns: 0 1 0, 1 1 0 and 1 1 1.
        m.faces[static_cast<size_t>(i)].setEdgeVisFlags(i != 0, 1, i == 2);
        m.faces[static_cast<size_t>(i)].setSmGroup(1u << i);
        m.faces[static_cast<size_t>(i)].setMatID(static_cast<MtlID>(3 + i));
    }
    m.setMapSupport(2);
    m.Map(2).setNumVerts(2);
    // Written without resizing tf, so the face count has to be set before setMapSupport, which
    // sizes the map faces to match.
    m.Map(2).tf[1].setTVerts(1, 0, 1);
    m.setNumVertCol(1);
    m.setNumVCFaces(3);

    ASSERT_TRUE(t.CanConvertToType(polyObjectClassID));
    std::unique_ptr<Object> poly(t.ConvertToType(0, polyObjectClassID));
    ASSERT_NE(poly.get(), &t);
    std::unique_ptr<Object> back(poly->ConvertToType(0, triObjectClassID));
    const Mesh& r = static_cast<TriObject*>(back.get())->mesh;
    EXPECT_EQ(r.verts, m.verts);
    ASSERT_EQ(r.getNumFaces(), 3);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(r.faces[i].v[k], m.faces[i].v[k]);
        EXPECT_EQ(r.faces[i].flags, m.faces[i].flags);
        EXPECT_EQ(r.faces[i].smGroup, m.faces[i].smGroup);
    }
    ASSERT_TRUE(r.mapSupport(2));
    EXPECT_EQ(r.Map(2).tf[1].t[0], 1u);
    EXPECT_EQ(r.Map(2).tv.size(), 2u);
    EXPECT_EQ(r.vcFace.size(), 3u);
    // Carrying channel 2 across must not switch on the unused channel below it.
    EXPECT_FALSE(r.mapSupport(1));
}

namespace {
// Demands exact equality. The ASSERTs on sizes guard the indexing that follows them, but a failed
// ASSERT only leaves this function, or only the lambda, and the calling test goes on.
void expectSameMesh(const Mesh& a, const Mesh& b) {
    EXPECT_EQ(a.verts, b.verts);
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (size_t i = 0; i < a.faces.size(); ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.faces[i].v[k], b.faces[i].v[k]);
        EXPECT_EQ(a.faces[i].flags, b.faces[i].flags);
        EXPECT_EQ(a.faces[i].smGroup, b.faces[i].smGroup);
    }
    auto sameFaces = [](const std::vector<TVFace>& x, const std::vector<TVFace>& y) {
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(x[i].t[k], y[i].t[k]) << "face " << i;
    };
    ASSERT_EQ(a.getNumMaps(), b.getNumMaps());
    // Starts below zero to take in the hidden channels. Unsupported channels are compared as well,
    // so leftovers in an unused channel count as a difference.
    for (int ch = -NUM_HIDDENMAPS; ch < a.getNumMaps(); ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_EQ(a.mapSupport(ch), b.mapSupport(ch));
        EXPECT_EQ(a.Map(ch).tv, b.Map(ch).tv);
        sameFaces(a.Map(ch).tf, b.Map(ch).tf);
    }
    EXPECT_EQ(a.vertCol, b.vertCol);
    sameFaces(a.vcFace, b.vcFace);
    // Only the presence of specified normals is compared, not their values.
    EXPECT_EQ(a.GetSpecifiedNormals() != nullptr, b.GetSpecifiedNormals() != nullptr);
}
} // namespace

// A triangle mesh's poly makes its polygons only when they are read; every way out of it must
// give what the polygons would, also for what a polygon does not keep.
TEST_F(ObjectsTest, AConvertedTriangleMeshsPolygonsComeOnlyWhenRead) {
    // Runs once with vertex colours but no colour faces, and once with 3 colour faces for 4 faces.
    for (bool colourFaces : {false, true}) {
        SCOPED_TRACE(colourFaces);
        TriObject t;
        Mesh& m = t.mesh;
        m.setNumVerts(4);
        for (int i = 0; i < 4; ++i) m.verts[static_cast<size_t>(i)] = Point3(i, -i, 0.5f * i);
        m.setNumFaces(4);
        const DWORD corners[4][3] = {{0, 1, 2}, {2, 1, 3}, {3, 0, 9}, {1, 1, 2}}; // a missing vertex, a sliver
        for (size_t i = 0; i < 4; ++i) {
            m.faces[i].setVerts(corners[i]);
            m.faces[i].setEdgeVisFlags(i % 2, 1, i == 3);
            // Yields 0x80000001, 0x40000000, 0x20000000 and 0x10000000, so the highest bits of the
            // group word are in use.
            m.faces[i].setSmGroup(0x80000001u >> i);
            // 60000 to 60003 fit an unsigned 16-bit ID but would turn negative in a signed one.
            m.faces[i].setMatID(static_cast<MtlID>(60000 + i));
        }
        m.faces[1].flags |= 0x40; // a flag no polygon keeps
        m.setMapSupport(-1);
        m.Map(-1).setNumVerts(1);
        m.setMapSupport(5); // channels 0 to 4 unused
        m.Map(5).setNumVerts(3);
        m.Map(5).tf.resize(2); // fewer map faces than faces
        m.Map(5).tf[1].setTVerts(2, 1, 0);
        m.Map(-1).tf.resize(6); // more
        // Map vertex 7 does not exist, as the channel has a single vertex. The shortcut has to
        // treat the bad index just as the polygons do.
        m.Map(-1).tf[0].setTVerts(0, 0, 7);
        m.setNumVertCol(2);
        if (colourFaces) {
            m.setNumVCFaces(3);
            m.vcFace[2].setTVerts(1, 1, 0);
        }
        m.SpecifyNormals();

        // The yardstick for all that follows: polygons made at once and turned back into
        // triangles. Results are compared with this and not with m, because polygons drop some of
        // what m holds.
        Mesh eager;
        MNMesh polygons;
        polygons.SetFromTri(m);
        polygons.OutToTri(eager);

        Mesh direct;
        // The shortcut without any polygons has to reproduce their losses too, such as the extra
        // flag on face 1.
        TriThroughPoly(m, direct);
        expectSameMesh(direct, eager);

        std::unique_ptr<Object> poly(t.ConvertToType(0, polyObjectClassID));
        // Must come after eager, direct and poly have been made from m. A poly that still referred
        // to m would now return the moved vertex.
        m.verts[0] = Point3(100, 100, 100); // the poly is a copy, not a view
        std::unique_ptr<Object> back(poly->ConvertToType(0, triObjectClassID));
        expectSameMesh(static_cast<TriObject*>(back.get())->mesh, eager);
        expectSameMesh(*poly->GetRenderMesh(0), eager);
        // Cloned while nobody has read the polygons yet, so the copy has to carry the unread state
        // and still convert correctly.
        std::unique_ptr<Object> clone(poly->Clone());
        std::unique_ptr<Object> cloneBack(clone->ConvertToType(0, triObjectClassID));
        expectSameMesh(static_cast<TriObject*>(cloneBack.get())->mesh, eager);

        // Read, the polygons are the ones made at once, and what comes out of them is the same.
        MNMesh& made = static_cast<PolyObject*>(poly.get())->GetMesh();
        // GetMesh just above is the first read of this poly's polygons; the checks before it have
        // to stay before it to cover the unread state.
        ASSERT_EQ(made.numf(), polygons.numf());
        for (size_t f = 0; f < made.f.size(); ++f) {
            const MNFace &x = made.f[f], &y = polygons.f[f];
            ASSERT_EQ(x.deg(), y.deg());
            for (size_t k = 0; k < x.vtx.size(); ++k) {
                EXPECT_EQ(x.vtx[k], y.vtx[k]);
                EXPECT_EQ(x.edgeVis[k], y.edgeVis[k]);
            }
            EXPECT_EQ(x.smGroup, y.smGroup);
            EXPECT_EQ(x.material, y.material);
        }
        ASSERT_EQ(made.maps.size(), polygons.maps.size());
        // Only the number of map faces is compared here; their contents are checked through the
        // conversion below. at() throws if a channel is missing, which also fails the test.
        for (const auto& [ch, map] : polygons.maps) EXPECT_EQ(made.maps.at(ch).f.size(), map.f.size()) << ch;
        // Repeats the conversion after the read, when the polygons exist and have been handed out
        // for writing.
        std::unique_ptr<Object> again(poly->ConvertToType(0, triObjectClassID));
        expectSameMesh(static_cast<TriObject*>(again.get())->mesh, eager);
    }
}

TEST_F(ObjectsTest, LightsAndCamerasAreNoGeometryAndConvertToNothing) {
    const std::pair<SClass_ID, Class_ID> classes[] = {{LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID},
                                                      {CAMERA_CLASS_ID, FREE_CAMERA_CLASS_ID}};
    for (const auto& [sid, cid] : classes) {
        std::unique_ptr<Object> obj(GetCOREInterface()->CreateInstance(sid, cid));
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->SuperClassID(), sid);
        EXPECT_FALSE(obj->CanConvertToType(triObjectClassID));
        EXPECT_FALSE(obj->CanConvertToType(polyObjectClassID));
        EXPECT_EQ(obj->ConvertToType(0, triObjectClassID), nullptr);
        // A null mesh is the regular answer for these objects, so code that walks all nodes has to
        // test for it.
        EXPECT_EQ(obj->GetRenderMesh(0), nullptr);
    }
    INode* light = CreateLightNode(Point3(1, 2, 3));
    INode* cam = CreateCameraNode();
    EXPECT_EQ(light->GetName(), _M("Omni"));
    EXPECT_EQ(cam->GetName(), _M("Camera"));
    EXPECT_TRUE(light->GetNodeTM(0).GetTrans().Equals(Point3(1, 2, 3)));
}

TEST_F(ObjectsTest, NodeHelpersPlaceThePivot) {
    INode* b = CreateBoxNode(2, 2, 2, Point3(5, 0, 0));
    EXPECT_EQ(b->GetObjectRef()->ClassID(), BOXOBJ_CLASS_ID);
    // The mesh is in object space. Passing the object's transform to getBoundingBox gives world
    // bounds: a box of side 2 with its pivot at the centre of its base at x = 5 spans 4..6 in x,
    // -1..1 in y and 0..2 in z.
    Matrix3 tm = b->GetObjectTM(0);
    Box3 world = b->EvalWorldState(0).obj->GetRenderMesh(0)->getBoundingBox(&tm);
    EXPECT_TRUE(world.pmin.Equals(Point3(4, -1, 0)));
    EXPECT_TRUE(world.pmax.Equals(Point3(6, 1, 2)));
}

} // namespace
