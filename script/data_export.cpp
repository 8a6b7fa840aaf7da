#include "script/data_export.h"
#include "model/ivy_model.h"
#include "output/output_state.h"
#include "host/values.h"
#include <memory>
#include <vector>

namespace data_export {

namespace {
// A node value for a handle the model holds, or undefined for none.
Value* nodeValue(INode* node) {
    if (!node) return &undefined;
    ScriptValueScope scope;
    return scope.return_value(MAXNode::intern(node));
}

// A node entry's fields, in order: position, primaryDirection, adhesion, smoothedAdhesion, length,
// floatLength, climbing.
const std::vector<FieldKind>& nodeFields() {
    using K = FieldKind;
    static const std::vector<FieldKind> fields = {K::Point3, K::Point3, K::Point3, K::Point3, K::Float, K::Float, K::Boolean};
    return fields;
}
} // namespace

Value* getIvyData(IvyModel& m) {
    // Read from inside a running build too, whose flag it leaves as it was.
    struct Working {
        IvyModel& model;
        const bool before;
        explicit Working(IvyModel& mm) : model(mm), before(mm.working) { model.working = true; }
        ~Working() { model.working = before; }
    } working(m);

    ScriptValueScope scope;
    // Every value is held by its parent as soon as it is made, and the outer array by the scope,
    // so nothing is lost if a later allocation fails. A node list is one array of packed records:
    // scripts index it as nested arrays, bulk readers copy its fields whole.
    auto* all = new Array(static_cast<int>(m.roots.size()));
    scope.protect(all);
    for (const IvyRoot& root : m.roots) {
        auto* entry = static_cast<Array*>(all->append(new Array(3)));
        const int n = static_cast<int>(root.nodes.size());
        auto* list = static_cast<Array*>(entry->append(new Array(std::make_unique<PackedRecords>(nodeFields(), n))));
        PackedRecords& rec = *list->packed();
        Point3* const vectors[4] = {rec.point3s(0), rec.point3s(1), rec.point3s(2), rec.point3s(3)};
        float* const length = rec.floats(4);
        float* const floatLength = rec.floats(5);
        bool* const climbing = rec.bools(6);
        for (int i = 0; i < n; ++i) {
            const GrowthNode& g = root.nodes[static_cast<size_t>(i)];
            vectors[0][i] = g.position;
            vectors[1][i] = g.primaryDirection;
            vectors[2][i] = g.adhesion;
            vectors[3][i] = g.smoothedAdhesion;
            length[i] = g.length;
            floatLength[i] = g.floatLength;
            climbing[i] = g.climbing;
        }
        entry->append(bool_result(root.alive));
        entry->append(Integer::intern(root.parents));
    }
    return scope.return_value(all);
}

Value* getLeavesNodes(const output::OutputState& o) {
    ScriptValueScope scope;
    auto* nodes = new Array(static_cast<int>(o.leafInstanceNodes.size()));
    scope.protect(nodes);
    // A leaf node deleted from the scene keeps its place in the list as undefined.
    for (INode* n : o.leafInstanceNodes) nodes->append(n ? static_cast<Value*>(MAXNode::intern(n)) : &undefined);
    return scope.return_value(nodes);
}

Value* getBranchesMesh(const output::OutputState& o) { return nodeValue(o.branchNode); }
Value* getLeavesMesh(const output::OutputState& o) { return nodeValue(o.leafNode); }
Value* getBranchesSpline(const output::OutputState& o) { return nodeValue(o.splineNode); }

void cleanUP(output::OutputState& o) {
    o.branchBuilder.reset();
    o.leafBuilder.reset();
}

} // namespace data_export
