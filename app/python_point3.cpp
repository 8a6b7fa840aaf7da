// rt.Point3 as a small native type holding its three floats inline. getIvyData hands scripts four
// points per node; as binding-library instances each cost a heap copy and an entry in the
// library's instance registry, made and removed again, several times what the point itself costs.
#include <pybind11/pybind11.h>
#include <structmember.h>
#include <cstddef>
#include <string>
#include "python_module.h"

namespace pyhost {
namespace {

// The floats sit straight after the Python object header, so one allocation holds everything and
// any reference to p lasts only as long as the object.
struct Point3Object {
    PyObject_HEAD Point3 p;
};

// tp_alloc returns zeroed memory with a reference count of 1. When it fails, the null goes to the
// caller with the Python error already set.
PyObject* make(PyTypeObject* type, const Point3& p) {
    PyObject* o = type->tp_alloc(type, 0);
    if (o) reinterpret_cast<Point3Object*>(o)->p = p;
    return o;
}

// Parses straight into the object's own floats. All three arguments are required, by position or
// keyword; a missing or non-numeric one sets a Python error and returns -1.
int init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"x", "y", "z", nullptr};
    Point3& p = reinterpret_cast<Point3Object*>(self)->p;
    return PyArg_ParseTupleAndKeywords(args, kwargs, "fff:Point3", const_cast<char**>(names), &p.x, &p.y, &p.z) ? 0 : -1;
}

// std::to_string prints six decimals, so Point3(1, 2.5, 0) shows as [1.000000,2.500000,0.000000].
PyObject* repr(PyObject* self) {
    const Point3& p = point3Of(self);
    std::string s = "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + "]";
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// Ordering is left unimplemented, so Python raises TypeError for it. Against another type, equal
// is false, which makes == False and != True.
PyObject* compare(PyObject* a, PyObject* b, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    bool equal = isPoint3(b) && point3Of(a) == point3Of(b);
    return PyBool_FromLong((op == Py_EQ) == equal);
}

// Python calls this slot when either operand is a Point3, so both need checking; NotImplemented
// lets the other type have its try.
PyObject* add(PyObject* a, PyObject* b) {
    if (!isPoint3(a) || !isPoint3(b)) Py_RETURN_NOTIMPLEMENTED;
    return newPoint3(point3Of(a) + point3Of(b));
}

PyObject* subtract(PyObject* a, PyObject* b) {
    if (!isPoint3(a) || !isPoint3(b)) Py_RETURN_NOTIMPLEMENTED;
    return newPoint3(point3Of(a) - point3Of(b));
}

// A point times a number, either way round; anything else (a matrix) is the other operand's to do.
PyObject* multiply(PyObject* a, PyObject* b) {
    PyObject* point = isPoint3(a) ? a : b;
    PyObject* other = point == a ? b : a;
    if (!isPoint3(point) || isPoint3(other) || !(PyFloat_Check(other) || PyLong_Check(other))) Py_RETURN_NOTIMPLEMENTED;
    double f = PyFloat_AsDouble(other);
    // -1.0 is also a legitimate factor, so only a pending Python error, such as an integer too
    // large for a double, counts as failure.
    if (f == -1.0 && PyErr_Occurred()) return nullptr;
    return newPoint3(point3Of(point) * static_cast<float>(f));
}

PyObject* negative(PyObject* a) { return newPoint3(point3Of(a) * -1.0f); }

Py_ssize_t length(PyObject*) { return 3; }

// Walks a tuple of the current values, so changing the point during a loop does not affect that
// loop. The iterator keeps its own reference to the tuple.
PyObject* iterate(PyObject* self) {
    const Point3& p = point3Of(self);
    py::tuple t = py::make_tuple(p.x, p.y, p.z);
    return PyObject_GetIter(t.ptr());
}

PyMemberDef members[] = {
    {"x", T_FLOAT, offsetof(Point3Object, p) + offsetof(Point3, x), 0, nullptr},
    {"y", T_FLOAT, offsetof(Point3Object, p) + offsetof(Point3, y), 0, nullptr},
    {"z", T_FLOAT, offsetof(Point3Object, p) + offsetof(Point3, z), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyNumberMethods numbers = [] {
    PyNumberMethods n{};
    n.nb_add = add;
    n.nb_subtract = subtract;
    n.nb_multiply = multiply;
    n.nb_negative = negative;
    return n;
}();

PySequenceMethods sequence = [] {
    PySequenceMethods s{};
    s.sq_length = length;
    return s;
}();

PyTypeObject& point3Type() {
    static PyTypeObject type = [] {
        PyTypeObject t{};
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1); // a static type: never deallocated
        t.tp_name = "tendrilla._tendrilla.Point3";
        t.tp_basicsize = sizeof(Point3Object);
        // Without the base-type flag scripts cannot subclass Point3, and without the garbage
        // collection flag it must not hold references to Python objects.
        t.tp_flags = Py_TPFLAGS_DEFAULT;
        t.tp_doc = "A point or vector of three 32-bit floats: Point3(x, y, z).";
        t.tp_new = PyType_GenericNew;
        t.tp_init = init;
        t.tp_repr = repr;
        t.tp_richcompare = compare;
        t.tp_hash = PyObject_HashNotImplemented; // mutable, compared by value
        t.tp_as_number = &numbers;
        t.tp_as_sequence = &sequence;
        t.tp_iter = iterate;
        t.tp_members = members;
        return t;
    }();
    return type;
}

} // namespace

bool isPoint3(py::handle o) { return o && PyObject_TypeCheck(o.ptr(), &point3Type()); }

// Unchecked cast: callers test with isPoint3 first and keep the object alive while they use the
// reference.
const Point3& point3Of(py::handle o) { return reinterpret_cast<Point3Object*>(o.ptr())->p; }

PyObject* newPoint3(const Point3& p) { return make(&point3Type(), p); }

void bindPoint3(py::module_& m) {
    // Must run before the first point is made: it fills inherited slots, among them the tp_alloc
    // that make() calls.
    if (PyType_Ready(&point3Type()) < 0) throw py::error_already_set();
    Py_INCREF(&point3Type());
    m.add_object("Point3", reinterpret_cast<PyObject*>(&point3Type()));
}

} // namespace pyhost
