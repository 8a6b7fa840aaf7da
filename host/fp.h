#pragma once
// Function publishing: interfaces described by a table of functions and properties, a registry of
// core interfaces, and the typed values that pass through a call.
#include <string>
#include <vector>
#include "class_id.h"
#include "max_types.h"
#include "point3.h"
#include "tab.h"

class INode;
class Value;
class ClassDesc;
class FPInterfaceDesc;

using FunctionID = int;
using FPStatus = int;
constexpr FPStatus FPS_FAIL = 0;
constexpr FPStatus FPS_OK = 1;
constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;
constexpr FunctionID FP_NO_FUNCTION = -1;

constexpr ULONG FP_ACTIONS = 1;
constexpr ULONG FP_MIXIN = 2;
constexpr ULONG FP_CORE = 4;

enum ParamType2 : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4, // an integer truth value
    TYPE_INODE = 17,
    TYPE_VALUE = 64,
    TYPE_VOID = 46,
    TYPE_bool = 66, // a one-byte truth value
    TYPE_BY_REF = 0x1000,
    TYPE_POINT3_BR = TYPE_BY_REF | TYPE_POINT3,
    TYPE_BOOL_BR = TYPE_BY_REF | TYPE_BOOL,
};

inline bool is_by_ref(ParamType2 t) { return (t & TYPE_BY_REF) != 0; }
inline ParamType2 base_type(ParamType2 t) { return static_cast<ParamType2>(t & ~TYPE_BY_REF); }
const char* param_type_name(ParamType2 t);

// One typed value of a call: an argument or a result. A by-reference value points at the caller's
// storage; a Point3 by value is carried inside.
class FPValue {
public:
    FPValue() {}
    FPValue(const FPValue& o) { copy_from(o); }
    FPValue& operator=(const FPValue& o);
    ~FPValue() { Free(); }

    void Free();
    void LoadFloat(float v) { Free(); type = TYPE_FLOAT; f = v; }
    void LoadInt(int v) { Free(); type = TYPE_INT; i = v; }
    void LoadBOOL(BOOL v) { Free(); type = TYPE_BOOL; i = v; }
    void Loadbool(bool v) { Free(); type = TYPE_bool; b = v; }
    void LoadPoint3(const Point3& v) { Free(); type = TYPE_POINT3; pt_ = v; p = &pt_; }
    void LoadNode(INode* v) { Free(); type = TYPE_INODE; n = v; }
    void LoadValue(Value* v);
    void LoadPoint3Ref(Point3* v) { Free(); type = TYPE_POINT3_BR; p = v; }
    void LoadBOOLRef(BOOL* v) { Free(); type = TYPE_BOOL_BR; iptr = v; }

    static FPValue Float(float v) { FPValue r; r.LoadFloat(v); return r; }
    static FPValue Int(int v) { FPValue r; r.LoadInt(v); return r; }
    static FPValue Bool(bool v) { FPValue r; r.Loadbool(v); return r; }
    static FPValue BOOLv(BOOL v) { FPValue r; r.LoadBOOL(v); return r; }
    static FPValue Pt(const Point3& v) { FPValue r; r.LoadPoint3(v); return r; }
    static FPValue Node(INode* v) { FPValue r; r.LoadNode(v); return r; }
    static FPValue Val(Value* v) { FPValue r; r.LoadValue(v); return r; }
    static FPValue PtRef(Point3* v) { FPValue r; r.LoadPoint3Ref(v); return r; }
    static FPValue BOOLRef(BOOL* v) { FPValue r; r.LoadBOOLRef(v); return r; }

    ParamType2 type = TYPE_VOID;
    union {
        float f;
        int i;
        bool b;
        Point3* p; // TYPE_POINT3 (own storage) and TYPE_POINT3_BR (caller's)
        BOOL* iptr;
        INode* n;
        Value* v; // holds a reference
    };

private:
    void copy_from(const FPValue& o);
    Point3 pt_;
};

struct FPParams {
    FPParams() = default;
    FPParams(std::initializer_list<FPValue> l) : params(l) {}
    MaxSDK::Array<FPValue> params;
};

class InterfaceServer {
public:
    virtual ~InterfaceServer() = default;
    virtual class BaseInterface* GetInterface(Interface_ID) { return nullptr; }
};

class BaseInterface : public InterfaceServer {
public:
    virtual Interface_ID GetID() { return Interface_ID(); }
};

class FPInterface : public BaseInterface {
public:
    virtual FPInterfaceDesc* GetDesc() = 0;
    // The entry the script engine calls once arguments are checked.
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) = 0;
    FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) {
        return _dispatch_fn(fid, t, result, p);
    }
};

class FPValidator : public InterfaceServer {
public:
    // Returns false and sets msg to refuse a value.
    virtual bool Validate(FPInterface* fpi, FunctionID fid, int paramNum, FPValue& val, MSTR& msg) = 0;
};

struct FPParamDef {
    MSTR internal_name;
    ParamType2 type;
};

struct FPFunctionDef {
    FunctionID ID;
    MSTR internal_name;
    ParamType2 result_type;
    std::vector<FPParamDef> params;
};

struct FPPropDef {
    FunctionID getter_ID;
    FunctionID setter_ID;
    MSTR internal_name;
    ParamType2 prop_type;
    FPValidator* validator = nullptr;
};

// An interface described by its table. A core interface registers itself as it is constructed
// and leaves the registry as it is destroyed.
class FPInterfaceDesc : public FPInterface {
public:
    FPInterfaceDesc(Interface_ID id, const MCHAR* int_name, int descr_res, ClassDesc* cd, ULONG flags,
                    std::vector<FPFunctionDef> functions, std::vector<FPPropDef> props);
    ~FPInterfaceDesc() override;
    FPInterfaceDesc(const FPInterfaceDesc&) = delete;
    FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;

    FPInterfaceDesc* GetDesc() override { return this; }
    Interface_ID GetID() override { return ID; }
    BaseInterface* GetInterface(Interface_ID id) override { return id == ID ? this : nullptr; }

    const FPFunctionDef* GetFunctionDef(FunctionID fid) const;
    const FPFunctionDef* FindFunction(const std::string& name) const;
    const FPPropDef* FindProperty(const std::string& name) const;

    Interface_ID ID;
    MSTR internal_name;
    int description = 0;
    ClassDesc* cd = nullptr;
    ULONG flags = 0;
    std::vector<FPFunctionDef> functions;
    std::vector<FPPropDef> props;
};

// The process-wide registry of core interfaces.
void RegisterCOREInterface(FPInterface* fpi);
void UnRegisterCOREInterface(FPInterface* fpi);
FPInterface* GetCOREInterface(Interface_ID id);
FPInterface* GetCOREInterfaceByName(const std::string& name);
int NumCOREInterfaces();
FPInterface* GetCOREInterfaceAt(int i);
