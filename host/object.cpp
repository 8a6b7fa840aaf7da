#include "object.h"
#include <mutex>
#include "poly_object.h"
#include <vector>

BOOL IParamBlock2::SetValue(int id, TimeValue, float v) {
    auto it = values_.find(id);
    if (it == values_.end()) return FALSE;
    // The type given at Define wins over the type passed in: 2.7f stored into an integer parameter
    // becomes 2.
    if (it->second.isFloat) it->second.f = v;
    else it->second.i = static_cast<int>(v);
    if (owner_) owner_->ParamChanged();
    return TRUE;
}

BOOL IParamBlock2::SetValue(int id, TimeValue, int v) {
    auto it = values_.find(id);
    if (it == values_.end()) return FALSE;
    if (it->second.isFloat) it->second.f = static_cast<float>(v);
    else it->second.i = v;
    if (owner_) owner_->ParamChanged();
    return TRUE;
}

float IParamBlock2::GetFloat(int id, TimeValue) const {
    auto it = values_.find(id);
    if (it == values_.end()) return 0.0f;
    return it->second.isFloat ? it->second.f : static_cast<float>(it->second.i);
}

int IParamBlock2::GetInt(int id, TimeValue) const {
    auto it = values_.find(id);
    if (it == values_.end()) return 0;
    return it->second.isFloat ? static_cast<int>(it->second.f) : it->second.i;
}

void IParamBlock2::ResetAll(TimeValue) {
    if (owner_) owner_->ParamChanged();
}

void Object::SetChannelValidity(int nchan, const Interval& iv) {
    // Indexes outside 0 to 7 are ignored, which keeps the write inside the eight-entry array.
    if (nchan >= 0 && nchan < 8) channelValidity[nchan] = iv;
}

Box3 Object::GetDeformBBox(TimeValue t, const Matrix3* tm) {
    Mesh* m = GetRenderMesh(t);
    Box3 b;
    b.Init();
    if (m) b = m->getBoundingBox(tm);
    return b;
}

void Object::Release() {
    // A new object starts at zero references, so Release without a prior AddRef takes the count to
    // -1 and deletes it too.
    if (--refs_ <= 0) delete this;
}

void Object::DeleteThis() {
    if (refs_ <= 0) delete this;
}

int TriObject::CanConvertToType(Class_ID obtype) { return obtype == triObjectClassID || obtype == polyObjectClassID; }

// To a poly, each triangle stays its own polygon, so converting back gives the same faces.
Object* TriObject::ConvertToType(TimeValue, Class_ID obtype) {
    if (obtype == triObjectClassID) return this;
    if (obtype == polyObjectClassID) {
        auto* poly = new PolyObject;
        poly->SetFromTri(mesh);
        return poly;
    }
    return nullptr;
}

Object* TriObject::Clone() {
    auto* t = new TriObject;
    t->mesh = mesh;
    return t;
}

TriObject* CreateNewTriObject() { return new TriObject; }


namespace {
struct ClassEntry {
    SClass_ID sid;
    Class_ID cid;
    ObjectFactory make;
};
std::mutex g_classes_mutex;
std::vector<ClassEntry>& classes() {
    // Built on first use, so static initialisers in other source files can register before this
    // file's own statics have run.
    static auto* c = new std::vector<ClassEntry>;
    return *c;
}
} // namespace

void RegisterObjectClass(SClass_ID sid, Class_ID cid, ObjectFactory make) {
    std::lock_guard<std::mutex> lock(g_classes_mutex);
    for (auto& e : classes())
        if (e.sid == sid && e.cid == cid) {
            // Registering a known pair again replaces its factory, so lookups find one entry per
            // pair.
            e.make = std::move(make);
            return;
        }
    classes().push_back({sid, cid, std::move(make)});
}

namespace {
const bool g_triRegistered = [] {
    RegisterObjectClass(GEOMOBJECT_CLASS_ID, triObjectClassID, [] { return static_cast<Object*>(new TriObject); });
    return true;
}();
} // namespace

Object* CreateObjectOfClass(SClass_ID sid, Class_ID cid) {
    // The factory is copied under the lock but run after it is released, so a factory may use the
    // registry itself without deadlocking. An unknown pair leaves the copy empty and gives null.
    ObjectFactory make;
    {
        std::lock_guard<std::mutex> lock(g_classes_mutex);
        for (auto& e : classes())
            if (e.sid == sid && e.cid == cid) make = e.make;
    }
    return make ? make() : nullptr;
}
