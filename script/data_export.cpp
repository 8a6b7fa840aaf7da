#include "script/data_export.h"
#include "model/ivy_model.h"
#include "output/output_state.h"
#include "host/values.h"

namespace data_export {

namespace {
// A node value for a handle the model holds, or undefined for none.
Value* nodeValue(INode* node) {
    if (!node) return &undefined;
    ScriptValueScope scope;
    return scope.return_value(MAXNode::intern(node));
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
    // so nothing is lost if a later allocation fails.
    auto* all = new Array(static_cast<int>(m.roots.size()));
    scope.protect(all);
    for (const IvyRoot& root : m.roots) {
        auto* entry = static_cast<Array*>(all->append(new Array(3)));
        auto* list = static_cast<Array*>(entry->append(new Array(static_cast<int>(root.nodes.size()))));
        for (const GrowthNode& g : root.nodes) {
            auto* node = static_cast<Array*>(list->append(new Array(7)));
            node->append(Point3Value::intern(g.position));
            node->append(Point3Value::intern(g.primaryDirection));
            node->append(Point3Value::intern(g.adhesion));
            node->append(Point3Value::intern(g.smoothedAdhesion));
            node->append(Float::intern(g.length));
            node->append(Float::intern(g.floatLength));
            node->append(bool_result(g.climbing));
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
