/*
 * Works out the growth nodes from the root count and the drawn shape's splines and knots, filling
 * in the short roots by arithmetic.
 */
#include "node_count.h"
#include "interface.h"
#include "object.h"
#include "spline_shape.h"
#include "values.h"

int countGrowthNodes(const IvyDriver& ivy, bool singleNodeRoot) {
    const int roots = ivy.call("getRootsCount").i;
    if (roots <= 0) return 0;
    int splines = 0, knots = 0;
    const FPValue v = ivy.call("getBranchesSpline");
    INode* node = v.type == TYPE_INODE ? v.n
                  : (v.type == TYPE_VALUE && v.v && v.v->tag() == ValueTag::Node) ? static_cast<MAXNode*>(v.v)->to_node()
                                                                                   : nullptr;
    // Without a spline shape all the roots count as short.
    if (node) {
        ObjectState os = node->EvalWorldState(GetCOREInterface()->GetTime(), TRUE);
        if (os.obj && os.obj->ClassID() == SPLINESHAPE_CLASS_ID) {
            const BezierShape& shape = static_cast<SplineShape*>(os.obj)->shape;
            splines = shape.splineCount;
            for (int i = 0; i < splines; ++i) knots += shape.GetSpline(i)->KnotCount();
        }
    }
    // 5 roots and splines of 4, 6 and 2 knots: 12 + 3 = 15, plus 2 * (2 - 1) + 1 = 3 with a
    // single-node root, gives 18.
    const int short_ = roots - splines, single = singleNodeRoot && short_ > 0 ? 1 : 0;
    return (knots + splines) + 2 * (short_ - single) + single;
}
