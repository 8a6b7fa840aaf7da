// Python values to the host's script values and back, as the host's own Python layer converts them.
#include <pybind11/stl.h>
#include <algorithm>
#include <climits>
#include <memory>
#include "python_module.h"
#include "values.h"

namespace pyhost {

// A 32-bit float reaches Python as its exact value (0.85f reads as 0.8500000238418579), as the
// binding library and NumPy convert it: equal to numpy.float32(0.85), and no decimal round trip.
py::float_ pyFloat(float f) { return py::float_(static_cast<double>(f)); }

py::object nodeObject(INode* n) {
    if (!n) return py::none();
    return py::cast(PyNode{n->GetHandle()});
}

py::object fromFP(const FPValue& v) {
    switch (v.type) {
    case TYPE_FLOAT: return pyFloat(v.f);
    case TYPE_INT: return py::int_(v.i);
    case TYPE_BOOL: return py::bool_(v.i != 0);
    case TYPE_bool: return py::bool_(v.b);
    case TYPE_POINT3:
    case TYPE_POINT3_BR: return v.p ? py::cast(*v.p) : py::none();
    case TYPE_INODE: return nodeObject(v.n);
    case TYPE_VALUE: return fromValue(v.v);
    default: return py::none();
    }
}

namespace {

// getIvyData hands over hundreds of thousands of values: they are built with the interpreter's own
// calls.
PyObject* checked(PyObject* o) {
    if (!o) throw py::error_already_set();
    return o;
}

// Packed records, read from their fields directly rather than through a script value per number:
// a list of lists as the records' own script arrays would convert.
PyObject* newRecordList(const PackedRecords& rec) {
    const std::vector<FieldKind>& fields = rec.fields();
    const auto width = static_cast<Py_ssize_t>(fields.size());
    py::list out(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        py::list record(width);
        for (Py_ssize_t f = 0; f < width; ++f) {
            const int c = static_cast<int>(f);
            PyObject* item = nullptr;
            switch (fields[static_cast<size_t>(f)]) {
            case FieldKind::Point3: item = checked(newPoint3(rec.point3s(c)[i])); break;
            case FieldKind::Float: item = checked(PyFloat_FromDouble(rec.floats(c)[i])); break;
            case FieldKind::Integer: item = checked(PyLong_FromLong(rec.ints(c)[i])); break;
            case FieldKind::Boolean: item = py::bool_(rec.bools(c)[i]).release().ptr(); break;
            }
            PyList_SET_ITEM(record.ptr(), f, item);
        }
        PyList_SET_ITEM(out.ptr(), i, record.release().ptr());
    }
    return out.release().ptr();
}

// A new reference.
PyObject* newObject(const Value* v) {
    if (!v) return py::none().release().ptr();
    switch (v->tag()) {
    case ValueTag::Undefined: return py::none().release().ptr();
    case ValueTag::Boolean: return py::bool_(static_cast<const Boolean*>(v)->value).release().ptr();
    case ValueTag::Integer: return checked(PyLong_FromLong(static_cast<const Integer*>(v)->value));
    case ValueTag::Float: return checked(PyFloat_FromDouble(static_cast<const Float*>(v)->value));
    case ValueTag::Point3: return checked(newPoint3(static_cast<const Point3Value*>(v)->value));
    case ValueTag::String: return py::str(static_cast<const String*>(v)->value).release().ptr();
    case ValueTag::Node: return py::cast(PyNode{static_cast<const MAXNode*>(v)->handle()}).release().ptr();
    case ValueTag::Array: {
        const auto* a = static_cast<const Array*>(v);
        if (const PackedRecords* rec = a->packed()) return newRecordList(*rec);
        py::list out(a->size());
        for (int i = 0; i < a->size(); ++i) PyList_SET_ITEM(out.ptr(), i, newObject((*a)[i]));
        return out.release().ptr();
    }
    }
    return py::none().release().ptr();
}

// The collector would walk the growing lists again and again while nothing can be garbage yet.
class CollectorPaused {
public:
    CollectorPaused() : wasOn_(PyGC_Disable() != 0) {}
    ~CollectorPaused() {
        if (wasOn_) PyGC_Enable();
    }

private:
    bool wasOn_;
};

} // namespace

py::object fromValue(const Value* v) {
    CollectorPaused paused;
    return py::reinterpret_steal<py::object>(newObject(v));
}

namespace {

// Deeper than any value the interfaces take; a list that contains itself, or one nested past this,
// is refused instead of followed until the stack runs out.
constexpr size_t kMaxNesting = 100;

[[noreturn]] void unconvertible(py::handle o, const std::string& why) {
    hostError("Unable to convert: " + std::string(py::str(o.get_type().attr("__name__"))) + why + " to a script value");
}

int toInt(py::handle o) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v < INT_MIN || v > INT_MAX) hostError("Integer out of range: " + std::string(py::str(o)));
    return static_cast<int>(v);
}

// `open` holds the sequences being converted, outermost first.
Value* toValue(py::handle o, std::vector<PyObject*>& open) {
    if (o.is_none()) return &undefined;
    if (py::isinstance<py::bool_>(o)) return bool_result(o.cast<bool>());
    if (py::isinstance<py::int_>(o)) return Integer::intern(toInt(o));
    if (py::isinstance<py::float_>(o)) return Float::intern(o.cast<float>());
    if (isPoint3(o)) return Point3Value::intern(o.cast<Point3>());
    if (py::isinstance<PyNode>(o)) return MAXNode::intern(o.cast<PyNode>().get());
    if (py::isinstance<py::str>(o)) return new String(o.cast<std::string>());
    if (py::isinstance<py::sequence>(o)) {
        if (std::find(open.begin(), open.end(), o.ptr()) != open.end()) unconvertible(o, " that contains itself");
        if (open.size() >= kMaxNesting) unconvertible(o, " nested deeper than " + std::to_string(kMaxNesting) + " levels");
        open.push_back(o.ptr());
        auto a = std::make_unique<Array>(); // freed with what it holds if an item cannot convert
        for (py::handle item : o.cast<py::sequence>()) a->append(toValue(item, open));
        open.pop_back();
        return a.release();
    }
    unconvertible(o, "");
}

} // namespace

Value* toValue(py::handle o) {
    std::vector<PyObject*> open;
    return toValue(o, open);
}

// A Python argument as the engine receives it from a script; the engine's coercion and checks do
// the rest.
FPValue toFP(py::handle o) {
    if (o.is_none()) return FPValue::Val(&undefined);
    if (py::isinstance<py::bool_>(o)) return FPValue::Bool(o.cast<bool>());
    if (py::isinstance<py::int_>(o)) return FPValue::Int(toInt(o));
    if (py::isinstance<py::float_>(o)) return FPValue::Float(o.cast<float>());
    if (isPoint3(o)) return FPValue::Pt(o.cast<Point3>());
    if (py::isinstance<PyNode>(o)) return FPValue::Node(o.cast<PyNode>().get());
    return FPValue::Val(toValue(o));
}

} // namespace pyhost
