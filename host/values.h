#pragma once
// Script values: what the host's scripting engine hands to and receives from plug-ins.
// Values are reference counted; a script (or a ValueRef) holding one keeps it alive.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>
#include "max_types.h"
#include "point3.h"

class INode;

enum class ValueTag { Undefined, Boolean, Integer, Float, Point3, Array, Node, String };

// Script values come from per-thread lists of fixed-size blocks: getIvyData makes and drops them by
// the million, and the general heap, which sorts and merges such numbers of small chunks whenever a
// large block is asked for, spent most of that call doing so.
void* allocate_script_value(std::size_t size);
void free_script_value(void* p, std::size_t size) noexcept;

class Value {
public:
    virtual ~Value() = default;
    static void* operator new(std::size_t size) { return allocate_script_value(size); }
    static void operator delete(void* p, std::size_t size) noexcept { free_script_value(p, size); }
    virtual ValueTag tag() const = 0;
    virtual std::string describe() const = 0; // the script listener's printed form
    void addRef() const { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const;
    bool isPermanent() const { return permanent_; }

protected:
    explicit Value(bool permanent = false) : permanent_(permanent) {}

private:
    mutable std::atomic<int> refs_{0};
    bool permanent_;
};

// An owning handle on a value.
class ValueRef {
public:
    ValueRef() = default;
    ValueRef(Value* v) : v_(v) { if (v_) v_->addRef(); }
    ValueRef(const ValueRef& o) : ValueRef(o.v_) {}
    ValueRef(ValueRef&& o) noexcept : v_(o.v_) { o.v_ = nullptr; }
    ValueRef& operator=(ValueRef o) noexcept {
        std::swap(v_, o.v_);
        return *this;
    }
    ~ValueRef() { if (v_) v_->release(); }
    Value* get() const { return v_; }
    Value* operator->() const { return v_; }
    explicit operator bool() const { return v_ != nullptr; }

private:
    Value* v_ = nullptr;
};

class Undefined : public Value {
public:
    Undefined() : Value(true) {}
    ValueTag tag() const override { return ValueTag::Undefined; }
    std::string describe() const override { return "undefined"; }
};

class Boolean : public Value {
public:
    explicit Boolean(bool b) : Value(true), value(b) {}
    ValueTag tag() const override { return ValueTag::Boolean; }
    std::string describe() const override { return value ? "true" : "false"; }
    const bool value;
};

extern Undefined undefined;
extern Boolean true_value;
extern Boolean false_value;
inline Value* bool_result(bool b) { return b ? &true_value : &false_value; }

class Integer : public Value {
public:
    static Integer* intern(int v) { return new Integer(v); }
    ValueTag tag() const override { return ValueTag::Integer; }
    std::string describe() const override { return std::to_string(value); }
    int to_int() const { return value; }
    const int value;

private:
    explicit Integer(int v) : value(v) {}
};

class Float : public Value {
public:
    static Float* intern(float v) { return new Float(v); }
    ValueTag tag() const override { return ValueTag::Float; }
    std::string describe() const override;
    float to_float() const { return value; }
    const float value;

private:
    explicit Float(float v) : value(v) {}
};

class Point3Value : public Value {
public:
    explicit Point3Value(const Point3& p) : value(p) {}
    static Point3Value* intern(const Point3& p) { return new Point3Value(p); }
    ValueTag tag() const override { return ValueTag::Point3; }
    std::string describe() const override;
    Point3 to_point3() const { return value; }
    const Point3 value;
};

class String : public Value {
public:
    explicit String(std::string s) : value(std::move(s)) {}
    ValueTag tag() const override { return ValueTag::String; }
    std::string describe() const override { return "\"" + value + "\""; }
    const std::string value;
};

// What one field of a packed record holds; it reads as the script value of that kind.
enum class FieldKind : unsigned char { Point3, Float, Integer, Boolean };

// Many records of one layout, stored field by field: a bulk result such as getIvyData's node lists
// costs one block of numbers per field instead of a value per number, and a reader that knows the
// layout can copy a field whole. The maker fills the columns before it hands the array out; after
// that they are only read, since records already read do not follow later writes.
class PackedRecords {
public:
    PackedRecords(std::vector<FieldKind> fields, int count);
    int count() const { return count_; }
    const std::vector<FieldKind>& fields() const { return kinds_; }
    // A field's column, count() entries long; null when the field is of another kind.
    Point3* point3s(int field) { return kindAt(field) == FieldKind::Point3 ? columns_[field].points.data() : nullptr; }
    float* floats(int field) { return kindAt(field) == FieldKind::Float ? columns_[field].floats.data() : nullptr; }
    int* ints(int field) { return kindAt(field) == FieldKind::Integer ? columns_[field].ints.data() : nullptr; }
    bool* bools(int field) { return kindAt(field) == FieldKind::Boolean ? columns_[field].flags.get() : nullptr; }
    const Point3* point3s(int field) const { return const_cast<PackedRecords*>(this)->point3s(field); }
    const float* floats(int field) const { return const_cast<PackedRecords*>(this)->floats(field); }
    const int* ints(int field) const { return const_cast<PackedRecords*>(this)->ints(field); }
    const bool* bools(int field) const { return const_cast<PackedRecords*>(this)->bools(field); }
    // Record i as the script array of its fields' values.
    Value* makeRecord(int i) const;

private:
    FieldKind kindAt(int field) const;
    struct Column {
        std::vector<Point3> points;
        std::vector<float> floats;
        std::vector<int> ints;
        std::unique_ptr<bool[]> flags;
    };
    std::vector<FieldKind> kinds_;
    std::vector<Column> columns_;
    int count_;
};

// A growable script array; indices from 1 in scripts, from 0 here. An array made of packed records
// reads like any other: item i is an array of record i's values, made on first read and kept, so
// the same item comes back each time. Appending to it turns it into an array of separate values.
class Array : public Value {
public:
    explicit Array(int reserve = 0) { items_.reserve(reserve > 0 ? static_cast<size_t>(reserve) : 0); }
    explicit Array(std::unique_ptr<PackedRecords> records);
    ~Array() override;
    ValueTag tag() const override { return ValueTag::Array; }
    std::string describe() const override;
    Value* append(Value* v) {
        if (packed_) unpack();
        items_.emplace_back(v);
        return v;
    }
    int size() const { return packed_ ? packed_->count() : static_cast<int>(items_.size()); }
    Value* operator[](int i) const { return packed_ ? record(i) : items_.at(static_cast<size_t>(i)).get(); }
    // The records this array is made of, or null for an array of separate values.
    const PackedRecords* packed() const { return packed_.get(); }
    PackedRecords* packed() { return packed_.get(); }

private:
    Value* record(int i) const;
    void unpack();
    std::vector<ValueRef> items_;
    std::unique_ptr<PackedRecords> packed_;
    std::unique_ptr<std::atomic<Value*>[]> made_; // the records read so far, each holding a reference
};

// A scene node as the script sees it. It remembers the node's handle, so a node deleted from the
// scene reads as a deleted node instead of a dangling pointer.
class MAXNode : public Value {
public:
    static MAXNode* intern(INode* node);
    ValueTag tag() const override { return ValueTag::Node; }
    std::string describe() const override;
    INode* to_node() const; // null once the node has left the scene
    ULONG handle() const { return handle_; }

private:
    explicit MAXNode(ULONG h) : handle_(h) {}
    ULONG handle_;
};

// The script engine's scope for a function that builds values: the registered local roots stay
// alive until the scope closes, and the result handed over stays alive for the caller.
class ScriptValueScope {
public:
    ScriptValueScope();
    ~ScriptValueScope();
    ScriptValueScope(const ScriptValueScope&) = delete;
    ScriptValueScope& operator=(const ScriptValueScope&) = delete;
    void protect(Value* v) { roots_.emplace_back(v); }
    // Makes v the current result: it outlives the scope until the engine collects it.
    Value* return_value(Value* v);
    static int depth();

private:
    std::vector<ValueRef> roots_;
};

// The last value handed back by a plug-in function; kept alive until the next one.
Value* current_script_result();
