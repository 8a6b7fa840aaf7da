// The host's spline shapes as the spline output uses them.
#include <gtest/gtest.h>
#include "host/interface.h"
#include "host/spline_shape.h"

namespace {

Point3 at(float x) { return Point3(x, 0.0f, 0.0f); }
// The in handle is deliberately placed one unit off the knot, so a test can tell whether computing
// the control points pulls it back. The line type is a curve, which leaves the handles in effect.
SplineKnot corner(const Point3& p) { return SplineKnot(KTYPE_CORNER, LTYPE_CURVE, p, p + Point3(0, 1, 0), p); }

TEST(SplineShapeClass, MadeByDescriptorAndByClassEmptyAndNotAMesh) {
    ClassDesc* cd = GetSplineShapeDescriptor();
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->SuperClassID(), SHAPE_CLASS_ID);
    EXPECT_EQ(cd->ClassID(), SPLINESHAPE_CLASS_ID);
    // Both values of the loading flag must give an empty, usable shape. No node takes the object
    // over, so the test deletes it itself.
    for (int loading = 0; loading < 2; ++loading) {
        auto* s = static_cast<SplineShape*>(cd->Create(loading));
        EXPECT_EQ(s->shape.splineCount, 0);
        s->DeleteThis();
    }
    Object* o = GetCOREInterface()->CreateInstance(SHAPE_CLASS_ID, SPLINESHAPE_CLASS_ID);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ClassID(), SPLINESHAPE_CLASS_ID);
    EXPECT_FALSE(o->CanConvertToType(triObjectClassID));
    // A refused conversion gives null, so callers have to check the result before using it.
    EXPECT_EQ(o->ConvertToType(0, triObjectClassID), nullptr);
    EXPECT_EQ(o->GetRenderMesh(0), nullptr);
    o->DeleteThis();
}

TEST(Spline3DKnots, AddKnotInsertsOrAppends) {
    struct Case {
        int where;
        std::vector<float> expected; // knot x after adding 9 to knots 0, 1, 2
        int index;
    };
    // The position is the index the new knot takes: 2 puts it ahead of the old knot 2, giving 0,
    // 1, 9, 2. Both -1 and an index past the end, such as 7, append and return 3.
    const Case cases[] = {{-1, {0, 1, 2, 9}, 3}, {0, {9, 0, 1, 2}, 0}, {2, {0, 1, 9, 2}, 2}, {7, {0, 1, 2, 9}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Spline3D s;
        for (int i = 0; i < 3; ++i) s.AddKnot(corner(at(float(i))));
        EXPECT_EQ(s.AddKnot(corner(at(9)), c.where), c.index);
        ASSERT_EQ(s.KnotCount(), 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.GetKnotPoint(i).x, c.expected[size_t(i)]);
    }
    Spline3D s;
    s.AddKnot(corner(at(1)));
    s.SetClosed();
    // Starting over clears the closed flag along with the knots; otherwise the reused spline would
    // come back closed.
    s.NewSpline();
    EXPECT_EQ(s.KnotCount(), 0);
    EXPECT_FALSE(s.Closed());
}

TEST(Spline3DKnots, SegmentsOfOpenAndClosedSplines) {
    struct Case {
        int knots;
        bool closed;
        int segments;
    };
    // An open spline has one segment fewer than knots, but none and not -1 when empty. Closing
    // adds the segment back to the start, so 3 knots give 3, yet a single closed knot still gives
    // 0.
    for (const Case& c : {Case{0, false, 0}, Case{1, true, 0}, Case{2, false, 1}, Case{3, false, 2}, Case{3, true, 3}}) {
        Spline3D s;
        for (int i = 0; i < c.knots; ++i) s.AddKnot(corner(at(float(i))));
        s.SetClosed(c.closed);
        EXPECT_EQ(s.Segments(), c.segments) << c.knots << (c.closed ? " closed" : " open");
    }
}

// Corner knots get their handles at the knot; line segments run straight whatever the handles;
// knots with handles of their own keep them; auto knots get smooth ones.
TEST(Spline3DBezier, ControlPointsByKnotAndLineType) {
    Spline3D s;
    s.AddKnot(corner(at(0)));
    // The line type applies to the segment that leaves a knot. Segment 1, from x = 3 to 6, is
    // therefore straight, while segment 0 still curves into this knot's in handle.
    s.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_LINE, at(3), at(2) + Point3(0, 5, 0), at(4) + Point3(0, 5, 0)));
    s.AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, at(6), at(5) + Point3(0, 1, 0), at(7) + Point3(0, 1, 0)));
    s.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, Point3(9, 3, 0), Point3(), Point3()));
    s.SetOpen();
    EXPECT_FALSE(s.BezPointsValid());
    s.ComputeBezPoints();
    ASSERT_TRUE(s.BezPointsValid());
    // The corner helper put this handle at y = 1, so finding it on the knot shows that the
    // computation overrode it.
    EXPECT_EQ(s.GetInVec(0), at(0));
    EXPECT_EQ(s.GetOutVec(0), at(0));
    EXPECT_EQ(s.GetInVec(1), at(2) + Point3(0, 5, 0));

    const Point3* c0 = s.GetSegmentBezier(0); // corner out to the given in handle
    EXPECT_EQ(c0[1], at(0));
    EXPECT_EQ(c0[2], at(2) + Point3(0, 5, 0));
    const Point3* c1 = s.GetSegmentBezier(1); // a line: the chord's thirds
    EXPECT_EQ(c1[0], at(3));
    // The chord runs from 3 to 6, so its thirds lie at 4 and 5. The knot's own out handle had y =
    // 5, and the zero checked below shows it was ignored.
    EXPECT_NEAR(c1[1].x, 4.0f, 1e-6f);
    EXPECT_NEAR(c1[2].x, 5.0f, 1e-6f);
    EXPECT_EQ(c1[1].y, 0.0f);
    // The open end's auto handle points a third of the way back to its neighbour.
    EXPECT_TRUE(s.GetInVec(3).Equals(Point3(8, 2, 0), 1e-6f));
    // No segment leaves the last knot of an open spline, so its out handle rests on the knot. For
    // the same reason, four knots have only segments 0 to 2, and asking for segment 3 gives null.
    EXPECT_EQ(s.GetOutVec(3), Point3(9, 3, 0));
    EXPECT_EQ(s.GetSegmentBezier(3), nullptr);

    s.AddKnot(corner(at(20)));
    EXPECT_FALSE(s.BezPointsValid()) << "an edit makes the control points stale";
}

TEST(Spline3DBezier, AutoKnotBetweenNeighboursIsSmooth) {
    Spline3D s;
    s.AddKnot(corner(Point3(0, 0, 0)));
    s.AddKnot(SplineKnot(KTYPE_AUTO, LTYPE_CURVE, Point3(3, 3, 0), Point3(), Point3()));
    s.AddKnot(corner(Point3(6, 0, 0)));
    s.ComputeBezPoints();
    const Point3 in = s.GetInVec(1) - Point3(3, 3, 0), out = s.GetOutVec(1) - Point3(3, 3, 0);
    EXPECT_TRUE((in + out).Equals(Point3(0, 0, 0), 1e-6f)) << "one tangent through the knot";
    // The tangent follows the line between the two neighbours, here along x, and each handle is a
    // third of the distance to its own neighbour: sqrt(18) / 3, about 1.414. Both neighbours are
    // equally far, which is why the two handles cancel out exactly.
    EXPECT_NEAR(Length(out), Length(Point3(3, -3, 0)) / 3.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
}

TEST(BezierShapeSplines, OwnsCopiesAndSelects) {
    BezierShape shape;
    // The shape keeps this very pointer and owns it from here on, so the test never deletes the
    // spline.
    Spline3D* a = shape.AddSpline(new Spline3D);
    a->AddKnot(corner(at(0)));
    a->AddKnot(corner(at(1)));
    shape.NewSpline()->AddKnot(corner(at(5)));
    EXPECT_EQ(shape.splineCount, 2);
    EXPECT_EQ(shape.GetSpline(0), a);

    shape.UpdateSels();
    ASSERT_EQ(shape.vertSel.size(), 2u);
    // Three entries for each knot, so 2 knots give 6; segments and splines have one entry each.
    EXPECT_EQ(shape.vertSel[0].size(), 6u);
    EXPECT_EQ(shape.segSel[0].size(), 1u);
    EXPECT_EQ(shape.polySel.size(), 2u);
    shape.polySel[1] = true;
    shape.UpdateSels(TRUE);
    EXPECT_TRUE(shape.polySel[1]) << "a kept selection survives";
    shape.UpdateSels(FALSE);
    EXPECT_FALSE(shape.polySel[1]);

    // Only a change of the stamp is checked, not its direction or size.
    const unsigned stamp = shape.geomCacheStamp();
    shape.InvalidateGeomCache();
    EXPECT_NE(shape.geomCacheStamp(), stamp);

    SplineShape obj;
    obj.shape = shape;
    auto* copy = static_cast<SplineShape*>(obj.Clone());
    // The extra knot goes into the clone alone. If the two shared splines, both counts below would
    // be 3.
    copy->shape.GetSpline(0)->AddKnot(corner(at(2)));
    EXPECT_EQ(obj.shape.GetSpline(0)->KnotCount(), 2) << "a clone owns its own splines";
    EXPECT_EQ(copy->shape.GetSpline(0)->KnotCount(), 3);
    copy->DeleteThis();

    EXPECT_TRUE(shape.DeleteSpline(0));
    EXPECT_EQ(shape.splineCount, 1);
    EXPECT_FALSE(shape.DeleteSpline(5));
    Box3 box = shape.GetBoundingBox();
    // Only the spline with its single knot at x = 5 is left; if the deleted one still counted, the
    // box would begin at x = 0.
    EXPECT_EQ(box.pmin, at(5));
}

} // namespace
