#pragma once
// Objects of the scene: what a node references. Objects are shared by reference (instances share
// one), so they count the nodes and holders that refer to them.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include "box3.h"
#include "class_id.h"
#include "max_types.h"
#include "mesh.h"

class Object;

// A parameter block: numbered float and integer parameters of an object.
class IParamBlock2 {
public:
    BOOL SetValue(int id, TimeValue t, float v);
    BOOL SetValue(int id, TimeValue t, int v);
    float GetFloat(int id, TimeValue t = 0) const;
    int GetInt(int id, TimeValue t = 0) const;
    bool Has(int id) const { return values_.count(id) != 0; }
    int NumParams() const { return static_cast<int>(values_.size()); }
    // Parameters are declared with their defaults by the object that owns the block.
    void Define(int id, float def) { values_[id] = Entry{true, def, 0}; }
    void Define(int id, int def) { values_[id] = Entry{false, 0.0f, def}; }
    void SetOwner(Object* o) { owner_ = o; }
    // Releases the block's animation controllers at a time; this block keeps none, so it only
    // tells the owner its parameters are settled.
    void ResetAll(TimeValue t = 0);

private:
    struct Entry {
        bool isFloat;
        float f;
        int i;
    };
    std::map<int, Entry> values_;
    Object* owner_ = nullptr;
};

class ObjectState {
public:
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
    Object* obj = nullptr;
};

class Object {
public:
    virtual ~Object() = default;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual std::string ClassName() = 0;
    virtual int CanConvertToType(Class_ID obtype) { return obtype == ClassID(); }
    // Returns this object when no conversion is needed, otherwise a new object the caller owns
    // (release it with DeleteThis once done).
    virtual Object* ConvertToType(TimeValue, Class_ID obtype) { return obtype == ClassID() ? this : nullptr; }
    virtual ObjectState Eval(TimeValue) { return ObjectState(this); }
    virtual Interval ChannelValidity(TimeValue, int) { return FOREVER; }
    virtual void SetChannelValidity(int nchan, const Interval& iv);
    virtual Box3 GetDeformBBox(TimeValue t, const Matrix3* tm = nullptr);
    // The mesh to display, or null for objects that draw no surface.
    virtual Mesh* GetRenderMesh(TimeValue) { return nullptr; }
    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int) { return nullptr; }
    // Primitives rebuild their mesh when a parameter changes.
    virtual void ParamChanged() {}
    virtual Object* Clone() = 0;

    bool IsSubClassOf(Class_ID id) { return ClassID() == id || IsDerivedFrom(id); }
    virtual bool IsDerivedFrom(Class_ID) { return false; }

    void AddRef() { ++refs_; }
    void Release();
    int RefCount() const { return refs_; }
    // Deletes an object nothing refers to; an object still referenced stays.
    void DeleteThis();

    Interval channelValidity[8];

private:
    int refs_ = 0;
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

constexpr int GEOM_CHAN_NUM = 1;
constexpr int VERT_COLOR_CHAN_NUM = 7;

class TriObject : public GeomObject {
public:
    Class_ID ClassID() override { return triObjectClassID; }
    std::string ClassName() override { return "Editable Mesh"; }
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    Mesh* GetRenderMesh(TimeValue) override { return &mesh; }
    Object* Clone() override;
    Mesh& GetMesh() { return mesh; }
    Mesh mesh;
};

TriObject* CreateNewTriObject();

// Materials: the standard material with its name and diffuse colour.
struct Color {
    float r = 0, g = 0, b = 0;
    Color() = default;
    Color(float rr, float gg, float bb) : r(rr), g(gg), b(bb) {}
};

class Mtl {
public:
    virtual ~Mtl() = default;
    explicit Mtl(std::string n = "", Color d = Color(0.5f, 0.5f, 0.5f)) : name(std::move(n)), diffuse(d) {}
    std::string GetName() const { return name; }
    Color GetDiffuse() const { return diffuse; }
    std::string name;
    Color diffuse;
    // A texture the application can give the material (RGBA, row by row), for rendering and export.
    int texWidth = 0, texHeight = 0;
    std::vector<unsigned char> texRGBA;
};
using StdMat = Mtl;
Mtl* NewDefaultStdMat();
Mtl* NewStdMat(const std::string& name, const Color& diffuse);

// Classes the host can create by identifier (CreateInstance).
using ObjectFactory = std::function<Object*()>;
void RegisterObjectClass(SClass_ID sid, Class_ID cid, ObjectFactory make);
Object* CreateObjectOfClass(SClass_ID sid, Class_ID cid);
