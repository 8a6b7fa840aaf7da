#include <gtest/gtest.h>
#include <functional>
#include "host/max_exceptions.h"
#include "model/surface_queries.h"
#include "model_fixtures.h"
#include "host/poly_object.h"
#include "host/primitives.h"
#include "host/scene_objects.h"

using namespace fixtures;

namespace {

// The two forms of each query on the same mesh: in growth over the captured surface, and from a
// script over a triangle-mesh node.
struct Form {
    const char* name;
    std::function<Point3(const Mesh&, const Point3&, float)> adhesion;
    std::function<bool(const Mesh&, const Point3&, Point3&)> collision;
};

const Form kForms[] = {
    {"in growth",
     [](const Mesh& m, const Point3& p, float d) { return surfaceAdhesion(surfaceOf(m).get(), p, d); },
     [](const Mesh& m, const Point3& s, Point3& e) { return surfaceCollision(surfaceOf(m).get(), s, e); }},
    {"script",
     [](const Mesh& m, const Point3& p, float d) { return computeAdhesion(triNode(m), d, p); },
     [](const Mesh& m, const Point3& s, Point3& e) {
         BOOL climbing = FALSE;
         EXPECT_TRUE(computeCollision(s, e, triNode(m), climbing));
         return climbing != FALSE;
     }},
};

class SurfaceQueries : public ModelTest {};

// The worked cases hold for both forms.
TEST_F(SurfaceQueries, AdhesionPullsStraightDownOntoTheFrontOfTheNearestFace) {
    const Mesh degenerateFirst = meshOf({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {0, 0, 0}}, {{3, 3, 0}, {0, 1, 2}});
    struct Case {
        const char* what;
        Mesh mesh;
        Point3 p;
        float d;
        Point3 want;
    } cases[] = {
        {"one above, D 4", floorAt(0), {2, -3, 1}, 4, {0, 0, -0.75f}},
        {"behind the face", floorAt(0), {2, -3, -1}, 4, {0, 0, 0}},
        {"exactly at D", floorAt(0), {2, -3, 4}, 4, {0, 0, 0}},
        {"beyond D", floorAt(0), {2, -3, 5}, 4, {0, 0, 0}},
        {"not above any face", floorAt(0), {12, 0, 1}, 4, {0, 0, 0}},
        {"on the face: full pull into it", floorAt(0), {2, -3, 0}, 4, {0, 0, -1}},
        {"zero-area face skipped", degenerateFirst, {2, -3, 1}, 4, {0, 0, -0.75f}},
        {"moved mesh", meshOf({{-10, -10, 5}, {10, -10, 5}, {0, 10, 5}}, {{0, 1, 2}}), {0, 0, 7}, 4, {0, 0, -0.5f}},
        // Floor (z = -1) and wall (x = -1) at the same distance: mesh order decides; a later face
        // wins only when strictly nearer.
        {"tie, floor first",
         meshOf({{-9, -9, -1}, {9, -9, -1}, {0, 9, -1}, {-1, -9, -9}, {-1, 0, 9}, {-1, 9, -9}}, {{0, 1, 2}, {3, 5, 4}}),
         {0, 0, 0}, 4, {0, 0, -0.75f}},
        {"tie, wall first",
         meshOf({{-9, -9, -1}, {9, -9, -1}, {0, 9, -1}, {-1, -9, -9}, {-1, 0, 9}, {-1, 9, -9}}, {{3, 5, 4}, {0, 1, 2}}),
         {0, 0, 0}, 4, {-0.75f, 0, 0}},
        {"later face strictly nearer",
         meshOf({{-9, -9, -1}, {9, -9, -1}, {0, 9, -1}, {-0.5f, -9, -9}, {-0.5f, 0, 9}, {-0.5f, 9, -9}}, {{0, 1, 2}, {3, 5, 4}}),
         {0, 0, 0}, 4, {-0.875f, 0, 0}},
    };
    for (const Form& f : kForms)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            Point3 got = f.adhesion(c.mesh, c.p, c.d);
            EXPECT_FLOAT_EQ(got.x, c.want.x);
            EXPECT_FLOAT_EQ(got.y, c.want.y);
            EXPECT_FLOAT_EQ(got.z, c.want.z);
        }
}

TEST_F(SurfaceQueries, CollisionMirrorsASegmentThatEntersAFaceFromTheFront) {
    struct Case {
        const char* what;
        Point3 s, e, want;
        bool climbing;
    } cases[] = {
        {"through from above", {2, -3, 1}, {2, -3, -1}, {2, -3, 1}, true},
        {"through, slanted", {2, -3, 1}, {4, -3, -3}, {4, -3, 3}, true},
        {"entering from the back", {2, -3, -1}, {2, -3, 1}, {2, -3, -1 + 2}, false},
        {"stopping short", {2, -3, 2}, {2, -3, 0.5f}, {2, -3, 0.5f}, false},
        {"along the plane", {2, -3, 0}, {3, -3, 0}, {3, -3, 0}, false},
        {"beside the face", {12, 0, 1}, {12, 0, -1}, {12, 0, -1}, false},
    };
    for (const Form& f : kForms)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            Point3 e = c.e;
            EXPECT_EQ(f.collision(floorAt(0), c.s, e), c.climbing);
            EXPECT_TRUE(e.Equals(c.want, 1e-6f)) << e.x << " " << e.y << " " << e.z;
        }
}

// Two floors, z = -2 and z = 0: a mirrored end meets only the faces after the one it crossed.
TEST_F(SurfaceQueries, GrowthCollisionIsOnePassInMeshOrder) {
    const Mesh lowFirst = meshOf({{-9, -9, -2}, {9, -9, -2}, {0, 9, -2}, {-9, -9, 0}, {9, -9, 0}, {0, 9, 0}}, {{0, 1, 2}, {3, 4, 5}});
    const Mesh highFirst = meshOf({{-9, -9, -2}, {9, -9, -2}, {0, 9, -2}, {-9, -9, 0}, {9, -9, 0}, {0, 9, 0}}, {{3, 4, 5}, {0, 1, 2}});
    Point3 e(0, 0, -3);
    EXPECT_TRUE(surfaceCollision(surfaceOf(lowFirst).get(), Point3(0, 0, 1), e));
    EXPECT_EQ(e, Point3(0, 0, 1)); // -3 -> -1 across z = -2, then -1 -> 1 across z = 0
    e = Point3(0, 0, -3);
    EXPECT_TRUE(surfaceCollision(surfaceOf(highFirst).get(), Point3(0, 0, 1), e));
    EXPECT_EQ(e, Point3(0, 0, 3)); // across z = 0 only; 1 -> 3 never reaches z = -2
    // An end exactly on the plane counts as crossing and stays where it is.
    e = Point3(0, 0, 0);
    EXPECT_TRUE(surfaceCollision(surfaceOf(highFirst).get(), Point3(0, 0, 1), e));
    EXPECT_EQ(e, Point3(0, 0, 0));
}

TEST_F(SurfaceQueries, NoSurfaceMeansNoPullAndNoCollision) {
    Point3 e(1, 2, 3);
    EXPECT_EQ(surfaceAdhesion(nullptr, Point3(0, 0, 0), 5), Point3(0, 0, 0));
    EXPECT_FALSE(surfaceCollision(nullptr, Point3(0, 0, 0), e));
    EXPECT_EQ(e, Point3(1, 2, 3));
}

// Between a floor (z = 0, up) and a ceiling (z = 1, down) listed ceiling first, an end far below
// bounces up by two units per pass; the seventh pass is the last, whatever it finds.
TEST_F(SurfaceQueries, ScriptCollisionRepeatsPassesUpToSeven) {
    INode* corridor = triNode(
        meshOf({{-9, -9, 1}, {0, 9, 1}, {9, -9, 1}, {-9, -9, 0}, {9, -9, 0}, {0, 9, 0}}, {{0, 1, 2}, {3, 4, 5}}));
    struct Case {
        float endZ;
        BOOL result;
        float finalZ;
    } cases[] = {
        {-7.5f, TRUE, 0.5f},  // free after five mirroring passes and a clean sixth
        {-9.5f, FALSE, 0.5f}, // free in the sixth, but the seventh pass still runs
        {-13.5f, FALSE, 1.5f},
        {0.0f, FALSE, 0.0f}, // on the floor: every pass crosses it and mirrors the end onto itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endZ);
        Point3 e(0, 0, c.endZ);
        BOOL climbing = FALSE;
        EXPECT_EQ(computeCollision(Point3(0, 0, 0.5f), e, corridor, climbing), c.result);
        EXPECT_EQ(climbing, TRUE);
        EXPECT_EQ(e, Point3(0, 0, c.finalZ));
    }
}

TEST_F(SurfaceQueries, ScriptCollisionIntoAClosedBoxNeedsOnePass) {
    auto* box = new BoxObject;
    for (int p : {0, 1, 2}) box->pblock2.SetValue(p, 0, 2.0f);
    std::unique_ptr<Object> boxOwner(box);
    INode* node = GetCOREInterface()->CreateObjectNode(box->ConvertToType(0, triObjectClassID));
    Point3 e(0.3f, -0.4f, 1.5f);
    BOOL climbing = FALSE;
    EXPECT_EQ(computeCollision(Point3(0.3f, -0.4f, 3), e, node, climbing), TRUE);
    EXPECT_EQ(climbing, TRUE);
    EXPECT_TRUE(e.Equals(Point3(0.3f, -0.4f, 2.5f), 1e-6f));
}

TEST_F(SurfaceQueries, ScriptFormsReadOnlyTriangleMeshObjects) {
    INode* box = CreateBoxNode(2, 2, 2);
    auto* poly = new PolyObject;
    poly->GetMesh().SetFromTri(floorAt(0));
    INode* polyNode = GetCOREInterface()->CreateObjectNode(poly);
    INode* light = CreateLightNode();
    INode* empty = GetCOREInterface()->CreateObjectNode(nullptr);
    struct Case {
        const char* what;
        INode* node;
        Point3 p;
    } cases[] = {
        {"uncollapsed box", box, {0.3f, 0.2f, 2.5f}},
        {"editable poly", polyNode, {2, -3, 1}},
        {"light", light, {0, 0, 1}},
        {"node without object", empty, {0, 0, 1}},
        {"null node", nullptr, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(computeAdhesion(c.node, 4, c.p), Point3(0, 0, 0));
        Point3 e = c.p - Point3(0, 0, 3);
        BOOL climbing = TRUE;
        EXPECT_EQ(computeCollision(c.p, e, c.node, climbing), TRUE);
        EXPECT_EQ(climbing, FALSE);
        EXPECT_EQ(e, c.p - Point3(0, 0, 3));
    }
    // The same uncollapsed box is a fine climb object: the capture converts it.
    EXPECT_TRUE(call("setClimbNode", {FPValue::Node(box)}).b);
    EXPECT_NE(surfaceAdhesion(model().surface.get(), Point3(0.3f, 0.2f, 2.5f), 4), Point3(0, 0, 0));
}

TEST_F(SurfaceQueries, BadCornerIndexRaisesTheTabRangeErrorAfterEarlierFacesActed) {
    Mesh m = meshOf({{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}}, {{0, 1, 2}, {0, 1, 7}});
    INode* node = triNode(m);
    const std::string message = "Invalid index passed into a Max SDK Tab::operator[]";
    try {
        computeAdhesion(node, 4, Point3(0, 0, 1));
        FAIL() << "no range error";
    } catch (const MaxSDK::Util::OutOfRangeException& e) {
        EXPECT_EQ(e.message, message);
    }
    Point3 e(0, 0, -1);
    BOOL climbing = FALSE;
    try {
        computeCollision(Point3(0, 0, 1), e, node, climbing);
        FAIL() << "no range error";
    } catch (const MaxSDK::Util::OutOfRangeException& ex) {
        EXPECT_EQ(ex.message, message);
    }
    EXPECT_EQ(e, Point3(0, 0, 1));
    EXPECT_EQ(climbing, TRUE);
    // The captured surface leaves such a face out and keeps the rest (in a copy of its own: the
    // mesh's faces are read in place only when every one counts).
    const auto surface = surfaceOf(m);
    ASSERT_EQ(surface->faces.size(), 1u);
    EXPECT_EQ(surface->faces[0], (std::array<DWORD, 3>{0, 1, 2}));
    EXPECT_NE(surfaceAdhesion(surface.get(), Point3(0, 0, 1), 4), Point3(0, 0, 0));
}

TEST_F(SurfaceQueries, ScriptCallsByNameWriteTheByReferenceArguments) {
    INode* node = triNode(floorAt(0));
    Point3 pos(2, -3, 1);
    FPValue a = call("computeAdhesion", {FPValue::Node(node), FPValue::Float(4), FPValue::PtRef(&pos)});
    ASSERT_NE(a.p, nullptr);
    EXPECT_EQ(*a.p, Point3(0, 0, -0.75f));
    Point3 oldPos(2, -3, 1), newPos(2, -3, -1);
    BOOL climbing = FALSE;
    FPValue r = call("computeCollision",
                     {FPValue::PtRef(&oldPos), FPValue::PtRef(&newPos), FPValue::Node(node), FPValue::BOOLRef(&climbing)});
    EXPECT_TRUE(r.i != 0);
    EXPECT_EQ(newPos, Point3(2, -3, 1));
    EXPECT_EQ(oldPos, Point3(2, -3, 1));
    EXPECT_EQ(climbing, TRUE);
}

} // namespace
