#pragma once
// Scene nodes: a name, a transform that can be keyed over time, an object offset, a material and
// the object the node shows. The scene owns its nodes (see Interface).
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "matrix3.h"
#include "max_types.h"
#include "object.h"
#include "quat.h"

struct ScaleValue {
    Point3 s{1.0f, 1.0f, 1.0f};
    Quat q; // orientation of the scale axes
    ScaleValue() = default;
    explicit ScaleValue(const Point3& sc) : s(sc) {}
    ScaleValue(const Point3& sc, const Quat& qq) : s(sc), q(qq) {}
};

class INode {
public:
    ~INode();
    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;

    ULONG GetHandle() const { return handle_; }
    // Names are kept in UTF-8; where the host's strings are wide they are converted at the call.
#if defined(TENDRILLA_WIDE_MCHAR)
    MSTR GetName() const;
    void SetName(const MSTR& n);
#else
    const MSTR& GetName() const { return name_; }
#endif
    void SetName(const std::string& n);
    const std::string& NameUtf8() const { return name_; }

    // The node transform: constant, or interpolated between keys made while animating.
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) const;
    void SetNodeTM(TimeValue t, const Matrix3& tm);
    int NumTMKeys() const { return extra_ ? static_cast<int>(extra_->keys.size()) : 0; }
    bool IsAnimated() const { return extra_ && !extra_->keys.empty(); }

    // The object offset: geometry placed relative to the pivot.
    Point3 GetObjOffsetPos() const { return offsetPos_; }
    void SetObjOffsetPos(const Point3& p) { offsetPos_ = p; }
    Quat GetObjOffsetRot() const { return extra().offsetRot; }
    void SetObjOffsetRot(const Quat& q) { extraToSet().offsetRot = q; }
    ScaleValue GetObjOffsetScale() const { return extra().offsetScale; }
    void SetObjOffsetScale(const ScaleValue& s) { extraToSet().offsetScale = s; }
    Matrix3 GetObjOffsetTM() const;

    // Object to world: the object offset followed by the node transform.
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) const;
    Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) const { return GetObjectTM(t, valid); }
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) const { return GetObjectTM(t, valid); }

    Object* GetObjectRef() const { return object_; }
    void SetObjectRef(Object* o);
    ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);

    Mtl* GetMtl() const { return mtl_; }
    void SetMtl(Mtl* m) { mtl_ = m; }

    INode* GetParentNode() const { return parent_; }
    int NumberOfChildren() const { return extra_ ? static_cast<int>(extra_->children.size()) : 0; }
    INode* GetChildNode(int i) const { return extra().children.at(static_cast<size_t>(i)); }
    void AttachChild(INode* child, int keepTM = 1);
    void Detach(TimeValue t, int keepTM = 1);

    bool IsHidden() const { return hidden_; }
    void Hide(bool h) { hidden_ = h; }

    // Leaves the scene; children either keep their world place or move with their new parent.
    void Delete(TimeValue t, int keepChildPosition);

    // A copy of the node's settings for another object (cloning).
    void CopySettingsTo(INode* other) const;

private:
    friend class Interface;
    INode(ULONG handle, Object* obj);

    // What most nodes never set: keys, the offset's rotation and scale, children. Apart, so that a
    // scene of a million leaf nodes pays for them only where they are set.
    struct Extra {
        std::map<TimeValue, Matrix3> keys;
        Quat offsetRot;
        ScaleValue offsetScale;
        std::vector<INode*> children;
    };
    const Extra& extra() const;
    Extra& extraToSet();

    ULONG handle_;
    std::string name_;
    Matrix3 tm_{TRUE};
    Point3 offsetPos_{0.0f, 0.0f, 0.0f};
    Object* object_ = nullptr;
    Mtl* mtl_ = nullptr;
    INode* parent_ = nullptr;
    std::unique_ptr<Extra> extra_; // null: the defaults
    bool hidden_ = false;
    bool named_ = false; // its name is in the scene's name index (from joining the scene until it leaves)
};
