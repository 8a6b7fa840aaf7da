/*
 * Arrives at the number of growth nodes by two routes. The quick one derives it from the root
 * count and the knots of the drawn splines, so it holds only while those splines match the grown
 * model. The other walks the nested script arrays of the ivy data, can collect positions on the
 * way, and then releases the script result.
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
    // The spline node may come back as a plain node or wrapped in a script value; with neither, no
    // splines are counted and all roots are taken as short.
    INode* node = v.type == TYPE_INODE ? v.n
                  : (v.type == TYPE_VALUE && v.v && v.v->tag() == ValueTag::Node) ? static_cast<MAXNode*>(v.v)->to_node()
                                                                                   : nullptr;
    if (node) {
        ObjectState os = node->EvalWorldState(GetCOREInterface()->GetTime(), TRUE);
        if (os.obj && os.obj->ClassID() == SPLINESHAPE_CLASS_ID) {
            const BezierShape& shape = static_cast<SplineShape*>(os.obj)->shape;
            splines = shape.splineCount;
            for (int i = 0; i < splines; ++i) knots += shape.GetSpline(i)->KnotCount();
        }
    }
    // Roots without a spline are the short ones. With 5 roots and 3 splines of 4, 6 and 2 knots,
    // the splines stand for 12 + 3 = 15 nodes and the 2 short roots for 4, or for 3 when one has a
    // single node.
    const int short_ = roots - splines, single = singleNodeRoot && short_ > 0 ? 1 : 0;
    return (knots + splines) + 2 * (short_ - single) + single;
}

namespace {

int countDataNodes(const FPValue& data, std::vector<std::vector<float>>* roots) {
    if (data.type != TYPE_VALUE || !data.v || data.v->tag() != ValueTag::Array) return 0;
    const auto* all = static_cast<const Array*>(data.v);
    int n = 0;
    for (int r = 0; r < all->size(); ++r) {
        const Value* root = (*all)[r];
        if (root->tag() != ValueTag::Array) continue;
        const auto* entry = static_cast<const Array*>(root);
        if (entry->size() == 0 || (*entry)[0]->tag() != ValueTag::Array) continue;
        const auto* nodes = static_cast<const Array*>((*entry)[0]);
        // A node counts even when its position cannot be read and is left out of the line below.
        n += nodes->size();
        if (!roots) continue;
        std::vector<float> line;
        line.reserve(static_cast<size_t>(nodes->size()) * 3);
        for (int i = 0; i < nodes->size(); ++i) {
            const Value* node = (*nodes)[i];
            if (node->tag() != ValueTag::Array || static_cast<const Array*>(node)->size() == 0) continue;
            const Value* pos = (*static_cast<const Array*>(node))[0];
            if (pos->tag() != ValueTag::Point3) continue;
            Point3 p = static_cast<const Point3Value*>(pos)->to_point3();
            line.insert(line.end(), {p.x, p.y, p.z});
        }
        roots->push_back(std::move(line));
    }
    return n;
}

} // namespace

int countIvyDataNodes(const IvyDriver& ivy, std::vector<std::vector<float>>* roots) {
    if (roots) roots->clear();
    const FPValue data = ivy.call("getIvyData");
    const int n = countDataNodes(data, roots);
    // The engine holds a script's last result until the next one; this one is read, so it is
    // collected now rather than held (it is large, and its values must not outlive the plug-in).
    ScriptValueScope().return_value(&undefined);
    return n;
}
