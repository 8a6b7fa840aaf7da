#include "host/interface.h"
#include "model/ivy_model.h"
#include "output/outputs.h"
#include "output/output_state.h"
#include "output/output_node.h"
#include "host/spline_shape.h"

namespace output {

void drawSplines(IvyModel& m, OutputState& o) {
    struct Working {
        IvyModel& m;
        explicit Working(IvyModel& mm) : m(mm) { m.working = true; }
        ~Working() { m.working = false; }
    } working(m);
    Interface* ip = GetCOREInterface();

    auto* obj = static_cast<SplineShape*>(GetSplineShapeDescriptor()->Create(FALSE));
    BezierShape& shape = obj->shape;

    // Without a seed node the knots stay in world space.
    const Matrix3 seedTM = m.seedNode ? m.seedNode->GetNodeTM(0) : Matrix3(TRUE);
    const Matrix3 toSeed = Inverse(seedTM);

    for (const IvyRoot& root : m.roots) {
        const size_t n = root.nodes.size();
        if (n < 3) continue;
        auto* spline = new Spline3D(KTYPE_CORNER, KTYPE_BEZIER, PARM_UNIFORM);
        spline->NewSpline();
        // The tip gives no knot, so the curve ends where the branch tube does.
        for (size_t i = 0; i + 1 < n; ++i) {
            const Point3 p = root.nodes[i].position * toSeed;
            spline->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_LINE, p, p, p, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0), -1);
        }
        spline->SetOpen();
        spline->ComputeBezPoints();
        shape.AddSpline(spline);
    }
    shape.UpdateSels(FALSE);
    shape.InvalidateGeomCache();

    // An earlier spline node stays in the scene; the model only forgets it.
    INode* node = ip->CreateObjectNode(obj);
    o.splineNode = node;
    nameUnique(node, _M("Ivy_Spline"));
    // A new node is already unselected and keeps its own wire colour, so nothing more is done to
    // it between taking the seed's transform and its object offset.
    placeBySeed(node, m.seedNode);
    ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL, nullptr);
}

void deleteSplines(OutputState& o) {
    INode* node = o.splineNode;
    o.splineNode = nullptr;
    if (node) node->Delete(0, FALSE);
}

} // namespace output
