/*
 * Checks the limits on segment counts of the box, plane, sphere and cylinder primitives from two
 * sides. The node constructors must throw on a count outside its range and accept the tested ends
 * of it, while an object whose count is stored directly in its parameter block must build as if
 * the nearest limit had been stored. Mesh face counts serve as the measure of what was built.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "interface.h"
#include "max_exceptions.h"
#include "primitives.h"

namespace {

class PrimitiveLimits : public ::testing::Test {
protected:
    // The refusal test ends by asserting that the scene has no nodes, so nodes from an earlier
    // test must be gone.
    void SetUp() override { GetCOREInterface()->ResetScene(); }
};

// Counts triangles by converting the node's object to a mesh object. The cast is unchecked, so the
// object must be convertible to a TriObject, and the count is read before DeleteThis ends the
// mesh's life.
int faces(INode* n) {
    Object* tri = n->GetObjectRef()->ConvertToType(0, triObjectClassID);
    int count = static_cast<TriObject*>(tri)->GetMesh().getNumFaces();
    tri->DeleteThis();
    return count;
}

TEST_F(PrimitiveLimits, ConstructorsRefuseSegmentCountsOutsideTheRangeNamingTheParameter) {
    const Point3 o(0, 0, 0);
    struct Case {
        const char* says;
        // Deferred so that the constructor runs inside the try block below.
        std::function<INode*()> make;
    } cases[] = {
        {"Box lengthsegs must be 1 to 200, got 2147483647", [&] { return CreateBoxNode(1, 1, 1, o, INT_MAX, 1, 1); }},
        {"Box widthsegs must be 1 to 200, got 201", [&] { return CreateBoxNode(1, 1, 1, o, 1, 201, 1); }},
        {"Box heightsegs must be 1 to 200, got 0", [&] { return CreateBoxNode(1, 1, 1, o, 1, 1, 0); }},
        {"Plane lengthsegs must be 1 to 1000, got 100000", [&] { return CreatePlaneNode(1, 1, o, 100000, 1); }},
        {"Plane widthsegs must be 1 to 1000, got -2147483648", [&] { return CreatePlaneNode(1, 1, o, 1, INT_MIN); }},
        {"Sphere segs must be 4 to 200, got 2147483647", [&] { return CreateSphereNode(1, o, INT_MAX); }},
        {"Sphere segs must be 4 to 200, got 3", [&] { return CreateSphereNode(1, o, 3); }},
        {"Cylinder sides must be 3 to 200, got 1000000", [&] { return CreateCylinderNode(1, 1, o, 1000000, 1, 1); }},
        {"Cylinder heightsegs must be 1 to 200, got 2147483647", [&] { return CreateCylinderNode(1, 1, o, 18, INT_MAX, 1); }},
        {"Cylinder capsegs must be 1 to 100, got 101", [&] { return CreateCylinderNode(1, 1, o, 18, 1, 101); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        try {
            c.make();
            // Reached only when no exception was thrown; the failure is recorded and the loop goes
            // on to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const MaxSDK::Util::OutOfRangeException& e) {
            EXPECT_EQ(e.message, c.says);
        }
    }
    EXPECT_TRUE(GetCOREInterface()->GetSceneNodes().empty()); // nothing half made
}

TEST_F(PrimitiveLimits, TheEndsOfTheRangesBuild) {
    const Point3 o(0, 0, 0);
    // Each pair of opposite sides has the product of its two counts in quads, at two triangles a
    // quad: 2 * 401 * 2 = 1604.
    EXPECT_EQ(faces(CreateBoxNode(1, 1, 1, o, 200, 1, 1)), 2 * (200 + 1 + 200) * 2);
    EXPECT_EQ(faces(CreatePlaneNode(1, 1, o, 1000, 1)), 2000);
    // Triangle fans close the two poles, and 200 / 2 - 2 = 98 bands of quads lie between them.
    // With 4 segments no band is left, only the 8 fan triangles.
    EXPECT_EQ(faces(CreateSphereNode(1, o, 200)), 200 * 2 + 200 * 98 * 2);
    EXPECT_EQ(faces(CreateSphereNode(1, o, 4)), 4 * 2);
    // The wall has 200 * 200 quads. Each cap is a fan of 200 triangles inside 99 rings of quads,
    // so 100 cap segments include the fan.
    EXPECT_EQ(faces(CreateCylinderNode(1, 1, o, 200, 200, 100)), 200 * 200 * 2 + 2 * (200 + 200 * 99 * 2));
    EXPECT_EQ(faces(CreateCylinderNode(1, 1, o, 3, 1, 1)), 3 * 2 + 3 * 2);
}

// A count stored straight into the parameter block (as a plug-in may) builds within the range.
TEST_F(PrimitiveLimits, BuildersKeepStoredCountsInsideTheRange) {
    struct Case {
        const char* name;
        std::function<SimpleObject2*()> make;
        // The value put in the block, and the in-range value that must give the same mesh.
        int param, stored, sameAs;
    } cases[] = {
        {"box", [] { return new BoxObject; }, BoxObject::box_lsegs, INT_MAX, 200},
        {"box below", [] { return new BoxObject; }, BoxObject::box_lsegs, INT_MIN, 1},
        {"plane", [] { return new PlaneObject; }, PlaneObject::plane_wsegs, INT_MAX, 1000},
        {"sphere", [] { return new SphereObject; }, SphereObject::sphere_segs, INT_MAX, 200},
        {"cylinder sides", [] { return new CylinderObject; }, CylinderObject::cyl_sides, INT_MAX, 200},
        {"cylinder caps", [] { return new CylinderObject; }, CylinderObject::cyl_capsegs, INT_MAX, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimpleObject2* stored = c.make();
        SimpleObject2* limit = c.make();
        stored->pblock2.SetValue(c.param, 0, c.stored);
        limit->pblock2.SetValue(c.param, 0, c.sameAs);
        EXPECT_EQ(stored->mesh.getNumFaces(), limit->mesh.getNumFaces());
        EXPECT_EQ(stored->mesh.getNumVerts(), limit->mesh.getNumVerts());
        stored->DeleteThis();
        limit->DeleteThis();
    }
}

} // namespace
