/*
 * Checks the shape that drawSplines builds from the roots: which roots yield a spline, what each
 * knot holds and how the curve runs between knots. The roots are set by hand before the draw, and
 * the shape is then read back from the object behind the session's splineNode. A last test watches
 * the call from outside, using a scene notification to look at the session while the node is being
 * added.
 */
#include "host/notify.h"
#include "output_fixture.h"
#include "host/spline_shape.h"

using namespace outtest;

namespace {

class SplineOutput : public OutputTest {
protected:
    // The object belongs to the node, so callers must not delete it. A node is expected even when
    // no root is long enough, since the result is used without a null check.
    SplineShape* drawn() {
        call("drawSplines");
        return static_cast<SplineShape*>(m->splineNode->GetObjectRef());
    }
};

// One open spline per root of three or more nodes, in root order, with a corner knot at every
// node but the tip.
TEST_F(SplineOutput, OneSplinePerLongRootWithAKnotPerNodeButTheTip) {
    struct Case {
        std::vector<int> sizes;
    };
    // The last row should give three splines, with 3, 2 and 5 knots, from the roots of 4, 3 and 6
    // nodes. The empty row follows one that made a spline, so leftovers would show up as a wrong
    // count.
    const Case cases[] = {{{3}}, {{}}, {{1, 2}}, {{4, 1, 3, 2, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sizes));
        m->roots.clear();
        float z = 0.0f;
        for (int n : c.sizes) {
            m->roots.push_back(straightRoot(n));
            for (auto& g : m->roots.back().nodes) g.position.z = z; // tells the roots apart
            z += 1.0f;
        }
        SplineShape* obj = drawn();
        ASSERT_EQ(obj->SuperClassID(), SHAPE_CLASS_ID);
        ASSERT_EQ(obj->ClassID(), SPLINESHAPE_CLASS_ID);
        const BezierShape& shape = obj->shape;
        // Counts splines apart from roots and moves on only for roots that qualify. In the last
        // row roots 0, 2 and 4 match splines 0, 1 and 2, and s ends at 3.
        int s = 0;
        for (const IvyRoot& root : m->roots) {
            const int n = static_cast<int>(root.nodes.size());
            if (n < 3) continue;
            ASSERT_LT(s, shape.splineCount);
            const Spline3D* sp = shape.GetSpline(s++);
            EXPECT_FALSE(sp->Closed());
            EXPECT_TRUE(sp->BezPointsValid());
            ASSERT_EQ(sp->KnotCount(), n - 1);
            for (int i = 0; i < n - 1; ++i) {
                const SplineKnot k = sp->GetKnot(i);
                const Point3 p = root.nodes[static_cast<size_t>(i)].position;
                EXPECT_EQ(k.Ktype(), KTYPE_CORNER);
                EXPECT_EQ(k.Ltype(), LTYPE_LINE);
                EXPECT_EQ(k.Knot(), p);
                EXPECT_EQ(k.InVec(), p);
                EXPECT_EQ(k.OutVec(), p);
                for (int id = 0; id < SplineKnot::NUM_IDS; ++id) EXPECT_EQ(k.GetId(id), -1);
                EXPECT_EQ(k.GetAux(), 0u);
            }
        }
        EXPECT_EQ(shape.splineCount, s);
        EXPECT_EQ(shape.polySel.size(), static_cast<size_t>(s)) << "selection data follows the splines";
    }
}

// The curve through the knots is the polyline of the nodes.
TEST_F(SplineOutput, SplinesDrawAsStraightSegments) {
    // The tip at (9, 9, 9) gets no knot, which leaves three knots and two segments.
    m->roots = {makeRoot({{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {9, 9, 9}})};
    Spline3D* sp = drawn()->shape.GetSpline(0);
    ASSERT_EQ(sp->Segments(), 2);
    // The quarter point is the telling one: with handles on the knots and no line type, the curve
    // would reach x = 2 * 0.15625 = 0.3125 here, not 0.5. At the middle of a segment both agree.
    expectNear(sp->InterpBezier3D(0, 0.25f), Point3(0.5f, 0, 0), 1e-6f);
    expectNear(sp->InterpBezier3D(1, 0.5f), Point3(2, 2, 0), 1e-6f);
}

// Roots stay as they were, working is set only while the shape is built, and the views are asked
// to redraw once.
TEST_F(SplineOutput, LeavesRootsAloneAndRedrawsOnce) {
    m->roots = {straightRoot(4)};
    m->roots[0].nodes[1].adhesion = Point3(1, 0, 0);
    const IvyRoots before = m->roots;
    struct Seen {
        bool working = false;
        // Static, because the host takes a plain function and hands the object back through the
        // void pointer.
        static void onAdded(void* p, NotifyInfo*) { static_cast<Seen*>(p)->working = ivyInterface().model->working; }
    } seen;
    RegisterNotification(Seen::onAdded, &seen, NOTIFY_SCENE_ADDED_NODE);
    const int redraws = GetCOREInterface()->RedrawViewsCount();
    call("drawSplines");
    // The registration points at a local variable, so it must be taken back before the test
    // returns.
    UnRegisterNotification(Seen::onAdded, &seen, NOTIFY_SCENE_ADDED_NODE);
    EXPECT_TRUE(seen.working);
    EXPECT_FALSE(m->working);
    EXPECT_EQ(GetCOREInterface()->RedrawViewsCount(), redraws + 1);
    ASSERT_EQ(m->roots.size(), before.size());
    for (size_t i = 0; i < before[0].nodes.size(); ++i) {
        EXPECT_EQ(m->roots[0].nodes[i].adhesion, before[0].nodes[i].adhesion);
        // Only nodes[1].adhesion was set above, so a draw that smoothed adhesion along the way
        // would alter this field.
        EXPECT_EQ(m->roots[0].nodes[i].smoothedAdhesion, before[0].nodes[i].smoothedAdhesion);
    }
}

} // namespace
