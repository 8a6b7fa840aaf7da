#include "inode.h"
#include <algorithm>
#include "interface.h"
#include "mstr.h"

INode::INode(ULONG handle, Object* obj) : handle_(handle) { SetObjectRef(obj); }

const INode::Extra& INode::extra() const {
    static const Extra defaults;
    return extra_ ? *extra_ : defaults;
}

INode::Extra& INode::extraToSet() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
}

INode::~INode() {
    if (object_) object_->Release();
}

void INode::SetName(const std::string& n) {
    const std::string old = std::move(name_);
    name_ = n;
    GetCOREInterface()->NodeRenamed(this, old);
}

#if defined(TENDRILLA_WIDE_MCHAR)
MSTR INode::GetName() const { return FromUtf8(name_); }
void INode::SetName(const MSTR& n) { SetName(ToUtf8(n)); }
#endif

void INode::SetObjectRef(Object* o) {
    if (o == object_) return;
    // The new object is referenced before the old one is released, in case the old one held its
    // last reference.
    if (o) o->AddRef();
    if (object_) object_->Release();
    object_ = o;
}

ObjectState INode::EvalWorldState(TimeValue t, BOOL) {
    if (!object_) return ObjectState();
    return object_->Eval(t);
}

static Matrix3 lerp_rows(const Matrix3& a, const Matrix3& b, float u) {
    Matrix3 r;
    for (int i = 0; i < 4; ++i) r.SetRow(i, a.GetRow(i) + (b.GetRow(i) - a.GetRow(i)) * u);
    return r;
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) const {
    const std::map<TimeValue, Matrix3>& keys = extra().keys;
    if (keys.empty()) {
        if (valid) *valid &= FOREVER;
        return tm_;
    }
    if (valid) *valid &= Interval(t, t);
    auto hi = keys.lower_bound(t);
    if (hi == keys.end()) return std::prev(hi)->second;
    if (hi->first == t || hi == keys.begin()) return hi->second;
    auto lo = std::prev(hi);
    float u = static_cast<float>(t - lo->first) / static_cast<float>(hi->first - lo->first);
    return lerp_rows(lo->second, hi->second, u);
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
    Interface* ip = GetCOREInterface();
    if (ip->IsAnimating()) {
        std::map<TimeValue, Matrix3>& keys = extraToSet().keys;
        if (keys.empty() && t != 0) keys[0] = tm_; // the pose before animating stays at frame 0
        keys[t] = tm;
        return;
    }
    if (!IsAnimated()) {
        tm_ = tm;
        return;
    }
    // Outside animate mode a keyed node moves as a whole: every key takes the same change.
    Matrix3 delta = Inverse(GetNodeTM(t)) * tm;
    for (auto& k : extra_->keys) k.second = k.second * delta;
}

Matrix3 INode::GetObjOffsetTM() const {
    Matrix3 m(TRUE);
    Matrix3 srot(TRUE);
    const Extra& e = extra();
    e.offsetScale.q.MakeMatrix(srot);
    m = Inverse(srot) * ScaleMatrix(e.offsetScale.s) * srot;
    Matrix3 rot(TRUE);
    e.offsetRot.MakeMatrix(rot);
    m = m * rot;
    m.SetTrans(offsetPos_);
    return m;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) const { return GetObjOffsetTM() * GetNodeTM(t, valid); }

void INode::AttachChild(INode* child, int) {
    if (!child || child == this) return;
    if (child->parent_) child->Detach(0);
    child->parent_ = this;
    extraToSet().children.push_back(child);
}

void INode::Detach(TimeValue, int) {
    if (!parent_) return;
    auto& c = parent_->extraToSet().children;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
    parent_ = nullptr;
}

void INode::Delete(TimeValue, int) { GetCOREInterface()->DeleteNode(this); }

void INode::CopySettingsTo(INode* other) const {
    const std::string old = other->name_;
    other->name_ = name_;
    other->tm_ = tm_;
    other->offsetPos_ = offsetPos_;
    // The copy's children stay its own.
    if (extra_ || other->extra_) {
        Extra& e = other->extraToSet();
        e.keys = extra().keys;
        e.offsetRot = extra().offsetRot;
        e.offsetScale = extra().offsetScale;
    }
    other->mtl_ = mtl_;
    other->hidden_ = hidden_;
    GetCOREInterface()->NodeRenamed(other, old);
}
