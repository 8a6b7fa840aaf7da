/*
 * Backs script values with pooled memory, reference counts, printed forms and arrays that can stay
 * packed in columns. A value starts with no references; each holder adds one, and the release that
 * drops the last deletes it, which puts its block on the deleting thread's free list. A packed
 * array builds a record when it is first read and caches it, until an append turns the whole array
 * into separate values. Free lists and scope depth belong to a thread, while the slab list and the
 * last script result are shared under their own mutexes.
 */
#include "values.h"
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include "inode.h"
#include "interface.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TENDRILLA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TENDRILLA_SANITIZED 1
#endif
#endif
#ifdef TENDRILLA_SANITIZED
constexpr bool kPooled = false; // each value its own allocation, as the sanitizers check them
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 8; // blocks of 16 to 128 bytes; larger values use the heap
constexpr std::size_t kSlab = 64 * 1024;

// The link lies in the free block's own first bytes, so the lists need no memory beyond the slabs.
struct FreeBlock {
    FreeBlock* next;
};

// A block freed on another thread joins that thread's list; slabs are never returned, only reused,
// and stay reachable from one list (for leak checkers) until the process ends.
thread_local FreeBlock* t_free[kClasses] = {};
std::mutex g_slab_mutex;
std::vector<void*>& slabs() {
    static auto* s = new std::vector<void*>;
    return *s;
}

// Cuts a new slab into blocks of one class. For cls 2 a block is 48 bytes, 1365 of them fit, and
// the last 16 bytes of the slab stay unused. Cutting from the top down leaves the list in rising
// address order, its head at the slab's start.
FreeBlock* refill(std::size_t cls) {
    const std::size_t block = (cls + 1) * kGrain;
    char* slab = static_cast<char*>(::operator new(kSlab));
    {
        std::lock_guard<std::mutex> lock(g_slab_mutex);
        slabs().push_back(slab);
    }
    FreeBlock* head = nullptr;
    for (std::size_t off = kSlab / block * block; off >= block; off -= block) {
        auto* b = reinterpret_cast<FreeBlock*>(slab + off - block);
        b->next = head;
        head = b;
    }
    return head;
}

} // namespace

void* allocate_script_value(std::size_t size) {
    if (!kPooled || size == 0 || size > kGrain * kClasses) return ::operator new(size);
    // Rounds up to a class: 16 bytes give class 0, 17 give class 1, and 40 give class 2 with its
    // 48-byte blocks.
    const std::size_t cls = (size - 1) / kGrain;
    FreeBlock* b = t_free[cls] ? t_free[cls] : refill(cls);
    t_free[cls] = b->next;
    return b;
}

void free_script_value(void* p, std::size_t size) noexcept {
    if (!p) return;
    // Must stay the same test as in allocate_script_value, with the same size, or a block would go
    // back to an allocator it did not come from. The virtual destructor makes delete pass the size
    // of the actual derived type.
    if (!kPooled || size == 0 || size > kGrain * kClasses) {
        ::operator delete(p);
        return;
    }
    auto* b = static_cast<FreeBlock*>(p);
    const std::size_t cls = (size - 1) / kGrain;
    b->next = t_free[cls];
    t_free[cls] = b;
}

Undefined undefined;
Boolean true_value(true);
Boolean false_value(false);

void Value::release() const {
    // Permanent values such as undefined and true_value are static objects, so they must never
    // reach delete.
    if (permanent_) return;
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The
    // acquire-release order makes the other threads' use of the value happen before its deletion.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

static std::string fmt_float(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    std::string s = buf;
    // Keeps a whole number recognisable as a float: 2 prints as 2.0, while 1e+06, inf and nan stay
    // as they are because they contain an e or an n.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string Float::describe() const { return fmt_float(value); }

std::string Point3Value::describe() const {
    return "[" + fmt_float(value.x) + "," + fmt_float(value.y) + "," + fmt_float(value.z) + "]";
}

// A negative count becomes 0. Only the column matching a field's kind is sized; flags use a plain
// bool array because vector<bool> cannot hand out a bool pointer.
PackedRecords::PackedRecords(std::vector<FieldKind> fields, int count)
    : kinds_(std::move(fields)), columns_(kinds_.size()), count_(count > 0 ? count : 0) {
    const auto n = static_cast<size_t>(count_);
    for (size_t f = 0; f < kinds_.size(); ++f) {
        Column& c = columns_[f];
        switch (kinds_[f]) {
        case FieldKind::Point3: c.points.resize(n); break;
        case FieldKind::Float: c.floats.resize(n); break;
        case FieldKind::Integer: c.ints.resize(n); break;
        case FieldKind::Boolean: c.flags = std::make_unique<bool[]>(n); break;
        }
    }
}

// Throws for a field out of range; a negative one converts to a huge index and throws too. The
// column accessors rely on this check before they index columns_.
FieldKind PackedRecords::kindAt(int field) const { return kinds_.at(static_cast<size_t>(field)); }

// Returns the record with no references yet, so the caller must take one. The unique_ptr frees it
// if an append throws. The index is not checked here; Array::record does that.
Value* PackedRecords::makeRecord(int i) const {
    const auto at = static_cast<size_t>(i);
    auto record = std::make_unique<Array>(static_cast<int>(kinds_.size()));
    for (size_t f = 0; f < kinds_.size(); ++f) {
        const Column& c = columns_[f];
        switch (kinds_[f]) {
        case FieldKind::Point3: record->append(Point3Value::intern(c.points[at])); break;
        case FieldKind::Float: record->append(Float::intern(c.floats[at])); break;
        case FieldKind::Integer: record->append(Integer::intern(c.ints[at])); break;
        case FieldKind::Boolean: record->append(bool_result(c.flags[at])); break;
        }
    }
    return record.release();
}

Array::Array(std::unique_ptr<PackedRecords> records)
    : packed_(std::move(records)), made_(std::make_unique<std::atomic<Value*>[]>(static_cast<size_t>(packed_->count()))) {}

Array::~Array() {
    if (!packed_) return;
    for (int i = 0; i < packed_->count(); ++i)
        if (Value* v = made_[static_cast<size_t>(i)].load(std::memory_order_acquire)) v->release();
}

// Readers on several threads may make the same record at once: the first one kept wins.
Value* Array::record(int i) const {
    if (i < 0 || i >= packed_->count()) throw std::out_of_range("script array index " + std::to_string(i));
    std::atomic<Value*>& slot = made_[static_cast<size_t>(i)];
    if (Value* v = slot.load(std::memory_order_acquire)) return v;
    Value* made = packed_->makeRecord(i);
    // The slot's reference is taken before the record is published, so no other thread can find it
    // there uncounted.
    made->addRef();
    Value* kept = nullptr;
    // On failure the exchange loads the winner into kept, and releasing the only reference to our
    // own record deletes it.
    if (slot.compare_exchange_strong(kept, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
    made->release();
    return kept;
}

void Array::unpack() {
    std::vector<ValueRef> items;
    items.reserve(static_cast<size_t>(packed_->count()) + 1);
    // Reads every record through record(), so items already handed out keep their identity. Each
    // gets a second reference here before the slot's own is dropped below. The one extra place
    // reserved is for the append that follows.
    for (int i = 0; i < packed_->count(); ++i) items.emplace_back(record(i));
    for (int i = 0; i < packed_->count(); ++i) made_[static_cast<size_t>(i)].exchange(nullptr)->release();
    items_ = std::move(items);
    // From here size() and the index operator read items_, so it has to be filled first.
    packed_.reset();
    made_.reset();
}

std::string Array::describe() const {
    std::string s = "#(";
    for (int i = 0; i < size(); ++i) {
        if (i) s += ", ";
        s += (*this)[i]->describe();
    }
    return s + ")";
}

// A null node gives a null pointer, not the undefined value.
MAXNode* MAXNode::intern(INode* node) { return node ? new MAXNode(node->GetHandle()) : nullptr; }

INode* MAXNode::to_node() const { return GetCOREInterface()->GetINodeByHandle(handle_); }

std::string MAXNode::describe() const {
    INode* n = to_node();
    return n ? "$" + n->NameUtf8() : "<Deleted scene node>";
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
    // The new value is referenced before the old one is released, so handing over the current
    // result again does not free it. This reference also outlasts the scope's roots.
    g_result = ValueRef(v);
    return v;
}

Value* current_script_result() {
    std::lock_guard<std::mutex> lock(g_result_mutex);
    return g_result.get();
}
