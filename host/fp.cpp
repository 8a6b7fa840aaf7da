/*
 * Implements the values that pass through published calls and the tables and registry that calls
 * are looked up in. An FPValue owns one reference when it holds a Value and carries its own copy
 * of a by-value point, so loading, copying and freeing must keep the type tag and the union in
 * step. Descriptions flagged FP_CORE enter the registry on construction and leave it on
 * destruction; one mutex guards the list, and lookups hand out plain pointers without ownership.
 */
#include "fp.h"
#include <algorithm>
#include <cctype>
#include <mutex>
#include "mstr.h"
#include "values.h"

const char* param_type_name(ParamType2 t) {
    switch (t) {
    case TYPE_FLOAT: return "float";
    case TYPE_INT: return "integer";
    case TYPE_POINT3: return "point3";
    case TYPE_BOOL: return "BOOL";
    case TYPE_INODE: return "node";
    case TYPE_VALUE: return "value";
    case TYPE_VOID: return "void";
    case TYPE_bool: return "boolean";
    case TYPE_POINT3_BR: return "point3 by-ref";
    case TYPE_BOOL_BR: return "BOOL by-ref";
    default: return "unknown";
    }
}

// Resetting the type makes a second Free harmless, so the destructor can run after an explicit
// one.
void FPValue::Free() {
    if (type == TYPE_VALUE && v) v->release();
    type = TYPE_VOID;
    v = nullptr;
}

void FPValue::LoadValue(Value* val) {
    // Referenced before Free, because val may be the value already held here, and Free could drop
    // its last reference.
    if (val) val->addRef();
    Free();
    type = TYPE_VALUE;
    v = val;
}

// Overwrites without releasing, so the target must hold no reference. A by-value point is re-aimed
// at this object's own pt_, while by-reference pointers are copied and still reach the caller's
// variable.
void FPValue::copy_from(const FPValue& o) {
    type = o.type;
    pt_ = o.pt_;
    switch (o.type) {
    case TYPE_POINT3: p = &pt_; break;
    case TYPE_VALUE:
        v = o.v;
        if (v) v->addRef();
        break;
    default: v = o.v; // copies the whole union
    }
    if (type == TYPE_FLOAT) f = o.f;
    else if (type == TYPE_INT || type == TYPE_BOOL) i = o.i;
    else if (type == TYPE_bool) b = o.b;
}

FPValue& FPValue::operator=(const FPValue& o) {
    if (this == &o) return *this;
    // The temporary takes its reference before the old one goes. With a count of 1 held by o, tmp
    // makes 2, copy_from 3, and tmp's end returns it to 2.
    FPValue tmp(o);
    Free();
    copy_from(tmp);
    return *this;
}

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<FPInterface*> interfaces;
};
Registry& registry() {
    static auto* r = new Registry; // outlives the libraries that unregister at exit
    return *r;
}
} // namespace

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const MCHAR* int_name, int descr_res, ClassDesc* cdesc,
                                 ULONG fl, std::vector<FPFunctionDef> fns, std::vector<FPPropDef> prs)
    : ID(id), internal_name(int_name), description(descr_res), cd(cdesc), flags(fl),
      functions(std::move(fns)), props(std::move(prs)) {
    // Comes after the members are filled, since a lookup by name may read them from this moment.
    if (flags & FP_CORE) RegisterCOREInterface(this);
}

FPInterfaceDesc::~FPInterfaceDesc() {
    // The flag must stay set for the object's whole life, or the registry would keep a pointer to
    // a destroyed interface.
    if (flags & FP_CORE) UnRegisterCOREInterface(this);
}

const FPFunctionDef* FPInterfaceDesc::GetFunctionDef(FunctionID fid) const {
    for (const auto& f : functions)
        if (f.ID == fid) return &f;
    return nullptr;
}

static bool same_name(const MSTR& name, const std::string& b) {
    // Script names are case-insensitive (ASCII letters; the bytes of other characters as they are).
    const std::string& a = ToUtf8(name);
    // Sizes are compared first because std::equal reads b as far as a reaches. The unsigned char
    // parameters keep bytes above 127 from reaching tolower as negative numbers.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(const std::string& name) const {
    for (const auto& f : functions)
        if (same_name(f.internal_name, name)) return &f;
    return nullptr;
}

const FPPropDef* FPInterfaceDesc::FindProperty(const std::string& name) const {
    for (const auto& p : props)
        if (same_name(p.internal_name, name)) return &p;
    return nullptr;
}

void RegisterCOREInterface(FPInterface* fpi) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Registering twice keeps one entry and the original position.
    if (std::find(r.interfaces.begin(), r.interfaces.end(), fpi) == r.interfaces.end()) r.interfaces.push_back(fpi);
}

void UnRegisterCOREInterface(FPInterface* fpi) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.interfaces.erase(std::remove(r.interfaces.begin(), r.interfaces.end(), fpi), r.interfaces.end());
}

FPInterface* GetCOREInterface(Interface_ID id) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // GetID runs with the registry mutex held, so an override must not call back into these
    // registry functions.
    for (auto* i : r.interfaces)
        if (i->GetID() == id) return i;
    return nullptr;
}

FPInterface* GetCOREInterfaceByName(const std::string& name) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto* i : r.interfaces)
        if (same_name(i->GetDesc()->internal_name, name)) return i;
    return nullptr;
}

int NumCOREInterfaces() {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int>(r.interfaces.size());
}

FPInterface* GetCOREInterfaceAt(int i) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Removing an entry shifts later ones down: with three entries, dropping index 0 leaves index
    // 2 null. A count taken earlier may therefore be stale.
    return i >= 0 && i < static_cast<int>(r.interfaces.size()) ? r.interfaces[static_cast<size_t>(i)] : nullptr;
}
