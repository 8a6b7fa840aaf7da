#include "values.h"
#include <cstdio>
#include <mutex>
#include "inode.h"
#include "interface.h"

Undefined undefined;
Boolean true_value(true);
Boolean false_value(false);

void Value::release() const {
    if (permanent_) return;
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

static std::string fmt_float(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string Float::describe() const { return fmt_float(value); }

std::string Point3Value::describe() const {
    return "[" + fmt_float(value.x) + "," + fmt_float(value.y) + "," + fmt_float(value.z) + "]";
}

std::string Array::describe() const {
    std::string s = "#(";
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i) s += ", ";
        s += items_[i]->describe();
    }
    return s + ")";
}

MAXNode* MAXNode::intern(INode* node) { return node ? new MAXNode(node->GetHandle()) : nullptr; }

INode* MAXNode::to_node() const { return GetCOREInterface()->GetINodeByHandle(handle_); }

std::string MAXNode::describe() const {
    INode* n = to_node();
    return n ? "$" + n->GetName() : "<Deleted scene node>";
}

namespace {
thread_local int g_scope_depth = 0;
std::mutex g_result_mutex;
ValueRef g_result;
} // namespace

ScriptValueScope::ScriptValueScope() { ++g_scope_depth; }
ScriptValueScope::~ScriptValueScope() { --g_scope_depth; }
int ScriptValueScope::depth() { return g_scope_depth; }

Value* ScriptValueScope::return_value(Value* v) {
    std::lock_guard<std::mutex> lock(g_result_mutex);
    g_result = ValueRef(v);
    return v;
}

Value* current_script_result() {
    std::lock_guard<std::mutex> lock(g_result_mutex);
    return g_result.get();
}
