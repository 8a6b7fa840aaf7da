// The `tendrilla` Python module: the standalone host for scripts. ZB_Ivy is reached generically
// through the interface registry; scene, time, inspection, files and pictures are named as in the
// host's scripting language.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <dlfcn.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include "app_error.h"
#include "crt_rand.h"
#include "random_device.h"
#include "decomp.h"
#include "interface.h"
#include "ivy_materials.h"
#include "max_exceptions.h"
#include "object.h"
#include "plugin_host.h"
#include "plugin_loader.h"
#include "poly_object.h"
#include "primitives.h"
#include "scene_export.h"
#include "scene_import.h"
#include "scene_objects.h"
#include "scene_render.h"
#include "script_engine.h"
#include "spline_shape.h"
#include "thread_defaults.h"
#include "values.h"
#include "win_ui.h"

namespace py = pybind11;

namespace {

// ---- Errors

class HostErrorText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The module registers this exception type as HostError, a RuntimeError in Python. As it never
// returns, functions such as toValue and toQuat can end in it without a return value.
[[noreturn]] void hostError(const std::string& text) { throw HostErrorText(text); }

// ---- Values

struct PyColor {
    float r = 0, g = 0, b = 0; // 0..255 as in scripts
};

struct PyEuler {
    float x = 0, y = 0, z = 0; // degrees
};

// A scene node as scripts hold it: by handle, so a deleted node is detected, never touched.
struct PyNode {
    ULONG handle = 0;
    // Looks the handle up anew on each call. Use the pointer at once and do not keep it, since a
    // later deletion would leave it dangling where the handle would still be detected.
    INode* get() const {
        INode* n = GetCOREInterface()->GetINodeByHandle(handle);
        if (!n) hostError("Attempt to access deleted scene object");
        return n;
    }
    // The same lookup without the exception, for isValidNode.
    bool valid() const { return GetCOREInterface()->GetINodeByHandle(handle) != nullptr; }
};

// Materials belong to the scene; a reset scene takes them along, so a wrapper remembers the scene
// it was made in.
int g_sceneGeneration = 0;
// A wrapper is good while its generation equals g_sceneGeneration. resetMaxFile raises that
// counter, so get() refuses older wrappers before their pointer is used.
struct PyMaterial {
    Mtl* mtl = nullptr;
    int generation = 0;
    Mtl* get() const {
        if (generation != g_sceneGeneration) hostError("Attempt to access a material of a reset scene");
        return mtl;
    }
};

// A mutable holder for one argument: callFunction reads the value before the call and stores the
// updated one in it afterwards.
struct ByRef {
    py::object value;
};

// The time node properties and inspection read and write at (`attime`), else the slider's.
std::vector<TimeValue> g_timeStack;
// The innermost push_time wins. The result is in ticks, not frames.
TimeValue contextTime() { return g_timeStack.empty() ? GetCOREInterface()->GetTime() : g_timeStack.back(); }

// Declared ahead because fromFP hands TYPE_VALUE results to it.
py::object fromValue(const Value* v);

// A 32-bit float as the shortest decimal that reads back as the same float, so that scripts see
// 0.76 and not 0.7599999904632568.
py::float_ pyFloat(float f) {
    // NaN never compares equal to itself and infinity has no digits to shorten, so both skip the
    // search below.
    if (!std::isfinite(f)) return py::float_(f);
    char buf[32];
    // Nine significant digits are enough for any 32-bit float, so the loop ends with an exact text
    // at the latest there. The float nearest 0.76 stops at six digits; the one nearest 1/3 needs
    // eight, 0.33333334.
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) break;
    }
    // Reads the text as a double. Widening f itself would bring back the digits the loop has just
    // removed.
    return py::float_(std::strtod(buf, nullptr));
}

// A null node becomes None, so lookups and imports can pass their result through without a test of
// their own.
py::object nodeObject(INode* n) {
    if (!n) return py::none();
    return py::cast(PyNode{n->GetHandle()});
}

// Converts an engine result by its type tag, which also tells which member is read: TYPE_BOOL lies
// in the integer i, TYPE_bool in b. Types without a case, and null points, become None.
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

// The counterpart of toValue. The tag decides the cast, so a new kind of value needs its own case
// here or it reaches scripts as None.
py::object fromValue(const Value* v) {
    if (!v) return py::none();
    switch (v->tag()) {
    case ValueTag::Undefined: return py::none();
    case ValueTag::Boolean: return py::bool_(static_cast<const Boolean*>(v)->value);
    case ValueTag::Integer: return py::int_(static_cast<const Integer*>(v)->value);
    case ValueTag::Float: return pyFloat(static_cast<const Float*>(v)->value);
    case ValueTag::Point3: return py::cast(static_cast<const Point3Value*>(v)->value);
    case ValueTag::String: return py::str(static_cast<const String*>(v)->value);
    case ValueTag::Node: {
        const auto* n = static_cast<const MAXNode*>(v);
        // Takes the handle without looking the node up, so an array that names a deleted node
        // still converts; the error comes when the script uses that entry.
        return py::cast(PyNode{n->handle()});
    }
    case ValueTag::Array: {
        const auto* a = static_cast<const Array*>(v);
        py::list out;
        // Goes through nested arrays by recursion, and each level becomes a Python list.
        for (int i = 0; i < a->size(); ++i) out.append(fromValue((*a)[i]));
        return std::move(out);
    }
    }
    return py::none();
}

// The order of the tests matters. Python's bool is a subclass of int, so it has to come before the
// integer test, or True would arrive as 1. A str is also a sequence whose items are again str, so
// it has to come before the sequence test, or the recursion would not end.
Value* toValue(py::handle o) {
    if (o.is_none()) return &undefined;
    if (py::isinstance<py::bool_>(o)) return bool_result(o.cast<bool>());
    if (py::isinstance<py::int_>(o)) return Integer::intern(o.cast<int>());
    if (py::isinstance<py::float_>(o)) return Float::intern(o.cast<float>());
    if (py::isinstance<Point3>(o)) return Point3Value::intern(o.cast<Point3>());
    // The lookup raises for a deleted node, so such a node does not get into a script value.
    if (py::isinstance<PyNode>(o)) return MAXNode::intern(o.cast<PyNode>().get());
    if (py::isinstance<py::str>(o)) return new String(o.cast<std::string>());
    if (py::isinstance<py::sequence>(o)) {
        auto* a = new Array();
        for (py::handle item : o.cast<py::sequence>()) a->append(toValue(item));
        return a;
    }
    hostError("Unable to convert: " + std::string(py::str(o.get_type().attr("__name__"))) + " to a script value");
}

// A Python argument as the engine receives it from a script; the engine's coercion and checks do
// the rest.
FPValue toFP(py::handle o) {
    // None is passed as the engine's undefined value, not as a missing argument.
    if (o.is_none()) return FPValue::Val(&undefined);
    // As in toValue, bool comes before int because True is also a Python int.
    if (py::isinstance<py::bool_>(o)) return FPValue::Bool(o.cast<bool>());
    if (py::isinstance<py::int_>(o)) {
        // Read in 64 bits first, so that 2147483648 is reported with its number instead of failing
        // in a narrower cast.
        long long v = o.cast<long long>();
        if (v < -2147483648LL || v > 2147483647LL) hostError("Integer out of range: " + std::to_string(v));
        return FPValue::Int(static_cast<int>(v));
    }
    if (py::isinstance<py::float_>(o)) return FPValue::Float(o.cast<float>());
    if (py::isinstance<Point3>(o)) return FPValue::Pt(o.cast<Point3>());
    if (py::isinstance<PyNode>(o)) return FPValue::Node(o.cast<PyNode>().get());
    // Strings and sequences go as script values; toValue raises for types it cannot convert.
    return FPValue::Val(toValue(o));
}

// ---- Progress and the cancel question from Python

// Python objects held by the host outlive no interpreter: they are cleared at exit (atexit), and
// never destroyed by static destructors, which run after Python has finalised.
using ProgressCallback = std::function<py::object(const std::string&, const std::string&, int)>;
// An empty function means that no script callback is set.
ProgressCallback& g_progressCallback = *new ProgressCallback();
// Holds the exception of a progress callback from the moment it is caught inside the plug-in's
// call until raisePending throws it in callFunction.
std::optional<py::error_already_set>& g_pendingError = *new std::optional<py::error_already_set>();

void installProgressListener() {
    GetCOREInterface()->SetProgressListener([](const ProgressEvent& e) {
        // Once an error is held the callback is not called again, so the first exception is the
        // one the script sees while the build winds down.
        if (!g_progressCallback || g_pendingError) return;
        const char* kind = e.kind == ProgressEvent::Start ? "start" : e.kind == ProgressEvent::Update ? "update" : "end";
        try {
            // The script gets the kind of event, the title and the percentage. An answer that is
            // neither None nor false asks for a cancel, so a callback without a return statement
            // lets the build go on.
            py::object r = g_progressCallback(kind, e.title, e.percent);
            if (!r.is_none() && py::bool_(r)) GetCOREInterface()->SetCancel(TRUE);
        } catch (py::error_already_set& err) {
            // Not through the plug-in's frames: cancel the build and raise once the call is back.
            g_pendingError = std::move(err);
            GetCOREInterface()->SetCancel(TRUE);
        }
    });
}

// Call it once the plug-in's frames have been left. The error is moved out and the holder emptied
// before the throw, since a holder left full would silence the progress callback in later calls.
void raisePending() {
    if (g_pendingError) {
        py::error_already_set err = std::move(*g_pendingError);
        g_pendingError.reset();
        throw err;
    }
}

// ---- Interfaces by name

struct PyInterface {
    // Not owned. The plug-in loader is never destroyed, so the pointer stays usable for the life
    // of the process.
    FPInterface* iface;
};

// Converts the arguments by the function's declared parameter types, calls through the script
// engine, raises an error kept from a progress callback, and then returns the result alone or with
// the by-reference values.
py::object callFunction(FPInterface* iface, const FPFunctionDef& fn, py::args args) {
    std::vector<FPValue> fp;
    // The engine receives raw pointers to these points and flags. Each has its own allocation, so
    // its address holds when the vectors grow, and both vectors must live until the updated values
    // are read back below.
    std::vector<std::unique_ptr<Point3>> points;
    std::vector<std::unique_ptr<BOOL>> bools;
    std::vector<std::pair<size_t, ByRef*>> refs; // argument index, holder
    for (size_t k = 0; k < args.size(); ++k) {
        py::handle a = args[k];
        // Points into the Python object itself, so that the update reaches the script's holder.
        // The args tuple keeps that object alive during the call.
        ByRef* ref = py::isinstance<ByRef>(a) ? &a.cast<ByRef&>() : nullptr;
        // Arguments beyond the declared parameters get TYPE_VOID, which sends them down the
        // by-value path; the engine judges their number.
        ParamType2 want = k < fn.params.size() ? fn.params[k].type : TYPE_VOID;
        if (k < fn.params.size() && is_by_ref(want)) {
            py::handle v = ref ? ref->value : a;
            // There are two kinds of by-reference parameter here: Point3, which needs a real
            // Point3, and the rest, which are passed as a BOOL made from the truth of the Python
            // value.
            if (base_type(want) == TYPE_POINT3) {
                if (!py::isinstance<Point3>(v))
                    hostError("Unable to convert: " + std::string(py::str(v.get_type().attr("__name__"))) +
                              " to type: Point3 (" + fn.internal_name + " argument " + fn.params[k].internal_name + ")");
                points.push_back(std::make_unique<Point3>(v.cast<Point3>()));
                fp.push_back(FPValue::PtRef(points.back().get()));
            } else {
                bools.push_back(std::make_unique<BOOL>(PyObject_IsTrue(v.ptr()) == 1 ? TRUE : FALSE));
                fp.push_back(FPValue::BOOLRef(bools.back().get()));
            }
            // A plain value is also accepted for a by-reference parameter, but its update is not
            // returned; only ByRef holders are recorded.
            if (ref) refs.emplace_back(k, ref);
        } else {
            // A ByRef given for a by-value parameter is unwrapped and stays unchanged.
            fp.push_back(toFP(ref ? ref->value : a));
        }
    }
    FPValue r = script::call(iface, fn.internal_name, fp);
    // Comes before the result is converted: after a failed callback the build was cancelled, and
    // the script should get the exception and not what the cancelled call returned.
    raisePending();
    py::object result = fn.result_type == TYPE_VOID ? py::none() : fromFP(r);
    // Without holders the bare result is returned. With two of them the script gets (result,
    // first, second), where result is None for a void function.
    if (refs.empty()) return result;
    // As the host's own Python layer does it: the result, then the by-reference values in order.
    py::list out;
    out.append(result);
    for (auto& [k, ref] : refs) {
        const FPValue& v = fp[k];
        // fp[k] still points to the storage made above, which the call may have written to.
        ref->value = base_type(v.type) == TYPE_POINT3 ? py::cast(*v.p) : py::object(py::bool_(*v.iptr != 0));
        out.append(ref->value);
    }
    return py::tuple(out);
}

// Functions are looked up before properties, so a function hides a property of the same name. An
// unknown name raises AttributeError, which is what Python's hasattr and getattr with a default
// rely on.
py::object interfaceGet(const PyInterface& self, const std::string& name) {
    FPInterfaceDesc* d = self.iface->GetDesc();
    if (const FPFunctionDef* fn = d->FindFunction(name)) {
        FPInterface* iface = self.iface;
        // The returned function keeps its own copy of the definition, because a script can store
        // it and call it long after this lookup.
        FPFunctionDef def = *fn;
        return py::cpp_function([iface, def](py::args args) { return callFunction(iface, def, args); },
                                py::name(def.internal_name.c_str()));
    }
    if (d->FindProperty(name)) return fromFP(script::get_property(self.iface, name));
    throw py::attribute_error("Unknown property: \"" + name + "\" in <Interface:" + d->internal_name + ">");
}

// Receives all attribute assignments on the wrapper, so a script cannot hang attributes of its own
// on an interface; the name goes straight to the engine.
void interfaceSet(const PyInterface& self, const std::string& name, py::handle value) {
    script::set_property(self.iface, name, toFP(value));
}

// ---- Scene helpers

std::string scriptName(const std::string& base) {
    // Starts from the base with 001, as in Box001, and has the host change it if it is taken.
    std::string name = base + "001";
    GetCOREInterface()->MakeNameUnique(name);
    return name;
}

// Returns the node, so that the constructors can name it and read its handle in one expression.
INode* named(INode* n, const std::string& base) {
    n->SetName(scriptName(base));
    return n;
}

// The mesh a node shows at the context time; the caller keeps `owned` alive while reading.
struct NodeMesh {
    // The mesh may lie inside owned, so it must not be used after this object is gone. Do not copy
    // a NodeMesh: both copies would delete the same object, which is why meshOf fills one in
    // place.
    const Mesh* mesh = nullptr;
    Object* owned = nullptr;
    Matrix3 tm{TRUE};
    ~NodeMesh() {
        if (owned) owned->DeleteThis();
    }
};

// Evaluates the node at the context time, has the result converted to triangles and records the
// matrix for that same time. Objects outside the geometry class, or without a triangle form, raise
// an error.
void meshOf(const PyNode& pn, NodeMesh& out) {
    INode* n = pn.get();
    TimeValue t = contextTime();
    ObjectState os = n->EvalWorldState(t, TRUE);
    if (!os.obj || os.obj->SuperClassID() != GEOMOBJECT_CLASS_ID || !os.obj->CanConvertToType(triObjectClassID))
        hostError("No mesh in " + n->GetName());
    Object* tri = os.obj->ConvertToType(t, triObjectClassID);
    if (!tri) hostError("No mesh in " + n->GetName());
    // The conversion can return the evaluated object itself. That one is not ours to delete, so
    // only a different, newly made object is marked as owned.
    if (tri != os.obj) out.owned = tri;
    out.mesh = &static_cast<TriObject*>(tri)->GetMesh();
    // The object matrix, not the node matrix that pos and transform work with.
    out.tm = n->GetObjectTM(t);
}

// Turns a script's index into a C++ one. With 8 vertices, 1 gives 0 and 8 gives 7, while 0 and 9
// raise; with a count of 0 there is no valid index.
int checkIndex(int i, int count, const char* what) {
    if (i < 1 || i > count) hostError(std::string(what) + " index out of range: " + std::to_string(i));
    return i - 1;
}

// Reads the node's object directly, not an evaluated state. The class check is what makes the cast
// valid, and the reference lasts only as long as that object.
BezierShape& shapeOf(const PyNode& pn) {
    INode* n = pn.get();
    Object* obj = n->GetObjectRef();
    if (!obj || obj->ClassID() != SPLINESHAPE_CLASS_ID) hostError("Not a spline shape: " + n->GetName());
    return static_cast<SplineShape*>(obj)->shape;
}

Spline3D* splineOf(const PyNode& pn, int s) {
    BezierShape& shape = shapeOf(pn);
    return shape.GetSpline(checkIndex(s, shape.splineCount, "Spline"));
}

// Ask for a channel through this function: the support test has to come before the map is fetched.
// Channel numbers are used as given and not shifted by one.
const MeshMap& mapOf(const Mesh& m, int ch) {
    if (!m.mapSupport(ch)) hostError("Map channel not supported: " + std::to_string(ch));
    return m.Map(ch);
}

// Point3 holds floats, so indices are exact up to 16777216.
Point3 indices1(const DWORD* t) {
    return Point3(static_cast<float>(t[0] + 1), static_cast<float>(t[1] + 1), static_cast<float>(t[2] + 1));
}

// Reads at the context time, as setNodeTM writes at it, so a read, change and write within one
// property stay at the same moment.
Matrix3 nodeTM(const PyNode& n) { return n.get()->GetNodeTM(contextTime()); }
void setNodeTM(const PyNode& n, const Matrix3& tm) { n.get()->SetNodeTM(contextTime(), tm); }

Quat toQuat(py::handle v) {
    if (py::isinstance<Quat>(v)) return v.cast<Quat>();
    if (py::isinstance<PyEuler>(v)) {
        PyEuler e = v.cast<PyEuler>();
        // Degrees to radians. The turns are applied about X, then Y, then Z; another order would
        // give another rotation for the same three angles.
        const float d = 3.14159265f / 180.0f;
        Matrix3 m(TRUE);
        m.RotateX(e.x * d);
        m.RotateY(e.y * d);
        m.RotateZ(e.z * d);
        return Quat(m);
    }
    hostError("Unable to convert to a rotation: expected a Quat or EulerAngles");
}

std::string pluginFolder() {
    // The variable wins whenever it is set, even if it is empty; no check is made that the folder
    // exists.
    if (const char* env = std::getenv("TENDRILLA_PLUGIN_DIR")) return env;
    // Asks the dynamic linker which file holds this very function, which is the module's own
    // library, so the folder is found whatever the current directory is.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pluginFolder), &info) && info.dli_fname) {
        std::filesystem::path p = std::filesystem::absolute(info.dli_fname).parent_path();
        return (p.parent_path().parent_path() / "plugins").string(); // build/python/tendrilla -> build/plugins
    }
    return DefaultPluginFolder();
}

} // namespace

// Runs once at import. Error types come first, then the plug-in and the progress listener, then
// the classes and functions. An exception here makes the import fail.
PYBIND11_MODULE(_tendrilla, m) {
    m.doc() = "Tendrilla's standalone host: ZB_Ivy and the scene, for scripts.";

    // Static so that the translator below, a lambda without captures, can reach it.
    static PyObject* hostErrorType = py::register_exception<HostErrorText>(m, "HostError", PyExc_RuntimeError).ptr();
    // Errors of the host and of bad input reach scripts with the host's own message.
    py::register_exception_translator([](std::exception_ptr p) {
        // An exception that matches neither handler leaves this function again, and pybind11 then
        // tries the translators registered before it.
        try {
            if (p) std::rethrow_exception(p);
        } catch (const MAXException& e) {
            PyErr_SetString(hostErrorType, e.message.c_str());
        } catch (const AppError& e) {
            PyErr_SetString(hostErrorType, e.what());
        }
    });

    // Start-up as the host application does it: load the plug-ins, then serve scripts.
    setThreadWaitDefaults();
    static PluginLoader* loader = new PluginLoader(); // plug-ins stay loaded until the process ends
    FPInterface* ivy = loadIvyPlugin(*loader, pluginFolder());
    (void)ivy;
    // The listener stays in place from here on; set_progress_callback only swaps the function it
    // calls.
    installProgressListener();
    // Handlers of atexit run while the interpreter still works, which releasing the callback and a
    // held exception needs. The host's listener and responder go too, so that the host does not
    // call them later during shutdown.
    py::module_::import("atexit").attr("register")(py::cpp_function([]() {
        g_progressCallback = nullptr;
        g_pendingError.reset();
        GetCOREInterface()->SetProgressListener(nullptr);
        SetMessageBoxResponder(nullptr);
    }));

    // Iteration and length let scripts unpack a point as x, y, z. Comparison with another type
    // gives False instead of an error. The text form has six decimals, so 2.5 prints as 2.500000.
    py::class_<Point3>(m, "Point3")
        .def(py::init<float, float, float>(), py::arg("x"), py::arg("y"), py::arg("z"))
        .def_readwrite("x", &Point3::x)
        .def_readwrite("y", &Point3::y)
        .def_readwrite("z", &Point3::z)
        .def("__repr__", [](const Point3& p) { return "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + "]"; })
        .def("__eq__", [](const Point3& a, py::object b) { return py::isinstance<Point3>(b) && a == b.cast<Point3>(); })
        .def("__add__", [](const Point3& a, const Point3& b) { return a + b; })
        .def("__sub__", [](const Point3& a, const Point3& b) { return a - b; })
        .def("__mul__", [](const Point3& a, float f) { return a * f; })
        .def("__rmul__", [](const Point3& a, float f) { return a * f; })
        .def("__neg__", [](const Point3& a) { return a * -1.0f; })
        .def("__iter__", [](const Point3& p) { return py::iter(py::make_tuple(p.x, p.y, p.z)); })
        .def("__len__", [](const Point3&) { return 3; });

    // One of the two types a rotation property accepts; the other is EulerAngles.
    py::class_<Quat>(m, "Quat")
        .def(py::init<float, float, float, float>(), py::arg("x"), py::arg("y"), py::arg("z"), py::arg("w"))
        .def_readwrite("x", &Quat::x).def_readwrite("y", &Quat::y).def_readwrite("z", &Quat::z).def_readwrite("w", &Quat::w)
        .def("__repr__", [](const Quat& q) { return "(quat " + std::to_string(q.x) + " " + std::to_string(q.y) + " " + std::to_string(q.z) + " " + std::to_string(q.w) + ")"; })
        .def("__eq__", [](const Quat& a, py::object b) { return py::isinstance<Quat>(b) && a == b.cast<Quat>(); });

    // Only a carrier for three angles in degrees: toQuat converts them when they are assigned to a
    // rotation, and reading a rotation gives a Quat.
    py::class_<PyEuler>(m, "EulerAngles")
        .def(py::init([](float x, float y, float z) { return PyEuler{x, y, z}; }), py::arg("x"), py::arg("y"), py::arg("z"))
        .def_readwrite("x", &PyEuler::x).def_readwrite("y", &PyEuler::y).def_readwrite("z", &PyEuler::z);

    // Components are neither clamped nor rounded. StandardMaterial divides them by 255, and
    // getVertColor multiplies stored colours by 255.
    py::class_<PyColor>(m, "Color")
        .def(py::init([](float r, float g, float b) { return PyColor{r, g, b}; }), py::arg("r"), py::arg("g"), py::arg("b"))
        .def_readwrite("r", &PyColor::r).def_readwrite("g", &PyColor::g).def_readwrite("b", &PyColor::b)
        .def("__repr__", [](const PyColor& c) { return "(color " + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + ")"; });

    // The rows count from 1 in scripts and from 0 in C++. Getters return copies, so setting
    // m.row4.x changes only a temporary point; assign a whole Point3 to change the matrix.
    py::class_<Matrix3>(m, "Matrix3")
        .def(py::init([](const Point3& a, const Point3& b, const Point3& c, const Point3& d) { return Matrix3(a, b, c, d); }))
        .def(py::init([](int one) {
            // Matrix3(1) is the identity. Other integers are refused, as there is no meaning for
            // them here.
            if (one != 1) hostError("matrix3 1 is the identity; give four rows otherwise");
            return Matrix3(TRUE);
        }))
        .def_property("row1", [](const Matrix3& x) { return x[0]; }, [](Matrix3& x, const Point3& p) { x[0] = p; })
        .def_property("row2", [](const Matrix3& x) { return x[1]; }, [](Matrix3& x, const Point3& p) { x[1] = p; })
        .def_property("row3", [](const Matrix3& x) { return x[2]; }, [](Matrix3& x, const Point3& p) { x[2] = p; })
        .def_property("row4", [](const Matrix3& x) { return x[3]; }, [](Matrix3& x, const Point3& p) { x[3] = p; })
        .def_property("translation", [](const Matrix3& x) { return x.GetTrans(); }, [](Matrix3& x, const Point3& p) { x.SetTrans(p); })
        .def("__mul__", [](const Matrix3& a, const Matrix3& b) { return a * b; })
        .def("__rmul__", [](const Matrix3& a, const Point3& p) { return p * a; });

    py::class_<ByRef>(m, "ByRef").def_readwrite("value", &ByRef::value);
    // Takes over the reference to the Python value; the holder it returns can be used again, and
    // then starts from the last updated value.
    m.def("byref", [](py::object v) { return ByRef{std::move(v)}; }, py::arg("value"),
          "A by-reference argument: the call returns the result and the updated values in argument order.");

    // Equality compares the host's material, not the wrapper, because reading a node's material
    // makes a new wrapper each time.
    py::class_<PyMaterial>(m, "StandardMaterial")
        .def(py::init([](const std::string& name, std::optional<PyColor> diffuse) {
                 // Without a colour the material is mid grey: 128 / 255 gives about 0.502 per
                 // component.
                 PyColor d = diffuse.value_or(PyColor{128, 128, 128});
                 return PyMaterial{NewStdMat(name, Color(d.r / 255.0f, d.g / 255.0f, d.b / 255.0f)), g_sceneGeneration};
             }),
             py::arg("name") = "Material", py::arg("diffuse") = py::none())
        .def_property("name", [](const PyMaterial& x) { return x.get()->name; }, [](PyMaterial& x, const std::string& n) { x.get()->name = n; })
        .def_property("diffuse", [](const PyMaterial& x) {
                // Scales the host's 0 to 1 range back to 0 to 255; a changed copy has to be
                // assigned again to take effect.
                Color c = x.get()->diffuse;
                return PyColor{c.r * 255.0f, c.g * 255.0f, c.b * 255.0f};
            }, [](PyMaterial& x, const PyColor& c) { x.get()->diffuse = Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f); })
        .def("__eq__", [](const PyMaterial& a, py::object b) { return py::isinstance<PyMaterial>(b) && a.mtl == b.cast<PyMaterial>().mtl; });

    // Properties reach the node through get() and raise once it is deleted. The handle, equality,
    // hash and text form need no live node, so a deleted node can still be found in a set or
    // printed.
    py::class_<PyNode>(m, "Node")
        .def_property("name", [](const PyNode& n) { return n.get()->GetName(); }, [](const PyNode& n, const std::string& s) { n.get()->SetName(s); })
        .def_property("pos", [](const PyNode& n) { return nodeTM(n).GetTrans(); },
                      [](const PyNode& n, const Point3& p) { Matrix3 tm = nodeTM(n); tm.SetTrans(p); setNodeTM(n, tm); })
        .def_property("rotation", [](const PyNode& n) { AffineParts ap; decomp_affine(nodeTM(n), &ap); return ap.q; },
                      [](const PyNode& n, py::object r) {
                          // Splits the matrix, replaces only the rotation part and puts it
                          // together again, so position and scale are kept.
                          AffineParts ap;
                          decomp_affine(nodeTM(n), &ap);
                          ap.q = toQuat(r);
                          setNodeTM(n, ComposeAffineParts(ap));
                      })
        .def_property("scale", [](const PyNode& n) { AffineParts ap; decomp_affine(nodeTM(n), &ap); return ap.k * ap.f; },
                      [](const PyNode& n, const Point3& s) {
                          AffineParts ap;
                          decomp_affine(nodeTM(n), &ap);
                          // The given scale goes wholly into k. The stretch rotation u is reset so
                          // that it acts along the node's own axes, and the sign f is set to 1
                          // because the getter returns k * f: with f left at -1, a scale of
                          // (1,1,1) would read back as (-1,-1,-1).
                          ap.k = s;
                          ap.u = Quat();
                          ap.f = 1.0f;
                          setNodeTM(n, ComposeAffineParts(ap));
                      })
        .def_property("transform", [](const PyNode& n) { return nodeTM(n); }, [](const PyNode& n, const Matrix3& tm) { setNodeTM(n, tm); })
        .def_property("objectOffsetPos", [](const PyNode& n) { return n.get()->GetObjOffsetPos(); },
                      [](const PyNode& n, const Point3& p) { n.get()->SetObjOffsetPos(p); })
        .def_property("objectOffsetRot", [](const PyNode& n) { return n.get()->GetObjOffsetRot(); },
                      [](const PyNode& n, py::object r) { n.get()->SetObjOffsetRot(toQuat(r)); })
        .def_property("objectOffsetScale", [](const PyNode& n) { return n.get()->GetObjOffsetScale().s; },
                      [](const PyNode& n, const Point3& s) { n.get()->SetObjOffsetScale(ScaleValue(s)); })
        .def_property("material",
                      [](const PyNode& n) -> py::object {
                          // The node was found in the present scene, so its material gets the
                          // present generation. A node without a material gives None, and
                          // assigning None removes it.
                          Mtl* mt = n.get()->GetMtl();
                          return mt ? py::cast(PyMaterial{mt, g_sceneGeneration}) : py::none();
                      },
                      [](const PyNode& n, py::object mt) { n.get()->SetMtl(mt.is_none() ? nullptr : mt.cast<PyMaterial>().get()); })
        .def_property("isHidden", [](const PyNode& n) { return n.get()->IsHidden(); }, [](const PyNode& n, bool h) { n.get()->Hide(h); })
        .def_property_readonly("handle", [](const PyNode& n) { return n.handle; })
        .def_property_readonly("classname", [](const PyNode& n) {
            // Names the class of the node's own object, or gives the text undefined if it has
            // none.
            Object* o = n.get()->GetObjectRef();
            return o ? o->ClassName() : std::string("undefined");
        })
        .def("__eq__", [](const PyNode& a, py::object b) { return py::isinstance<PyNode>(b) && a.handle == b.cast<PyNode>().handle; })
        .def("__hash__", [](const PyNode& n) { return static_cast<size_t>(n.handle); })
        .def("__repr__", [](const PyNode& n) {
            // Looks the handle up itself instead of calling get(), so that printing a deleted node
            // gives a text and not an error.
            INode* x = GetCOREInterface()->GetINodeByHandle(n.handle);
            return x ? "$" + x->GetName() : std::string("<Deleted scene node>");
        });

    // Python calls __getattr__ only for names that ordinary lookup does not find, so the methods
    // defined here take precedence over functions of the interface.
    py::class_<PyInterface>(m, "Interface")
        .def("__getattr__", &interfaceGet)
        .def("__setattr__", &interfaceSet)
        .def("__dir__", [](const PyInterface& self) {
            // Built from the descriptor, so completion in an interactive session shows the
            // interface's functions, then its properties.
            std::vector<std::string> names;
            for (const auto& f : self.iface->GetDesc()->functions) names.push_back(f.internal_name);
            for (const auto& p : self.iface->GetDesc()->props) names.push_back(p.internal_name);
            return names;
        })
        .def("__repr__", [](const PyInterface& self) { return "<Interface:" + self.iface->GetDesc()->internal_name + ">"; });

    // An unknown name gives None, so the script can test for the interface before using it.
    m.def("core_interface", [](const std::string& name) -> py::object {
        FPInterface* f = GetCOREInterfaceByName(name);
        return f ? py::cast(PyInterface{f}) : py::none();
    }, "A registered core interface by name, or None.");

    // ---- Scene constructors, with the scripting language's defaults.
    auto pt = [](std::optional<Point3> p) { return p.value_or(Point3(0.0f, 0.0f, 0.0f)); };
    // Arguments are by keyword only, and without pos the box stands at the origin. The node is
    // named before its handle is wrapped, so the script sees the final name at once.
    m.def("Box", [pt](float length, float width, float height, int lengthsegs, int widthsegs, int heightsegs, std::optional<Point3> pos) {
        return PyNode{named(CreateBoxNode(length, width, height, pt(pos), lengthsegs, widthsegs, heightsegs), "Box")->GetHandle()};
    }, py::kw_only(), py::arg("length") = 25.0f, py::arg("width") = 25.0f, py::arg("height") = 25.0f,
       py::arg("lengthsegs") = 1, py::arg("widthsegs") = 1, py::arg("heightsegs") = 1, py::arg("pos") = py::none());
    m.def("Plane", [pt](float length, float width, int lengthsegs, int widthsegs, std::optional<Point3> pos) {
        return PyNode{named(CreatePlaneNode(length, width, pt(pos), lengthsegs, widthsegs), "Plane")->GetHandle()};
    }, py::kw_only(), py::arg("length") = 25.0f, py::arg("width") = 25.0f, py::arg("lengthsegs") = 4,
       py::arg("widthsegs") = 4, py::arg("pos") = py::none());
    m.def("Sphere", [pt](float radius, int segs, std::optional<Point3> pos) {
        return PyNode{named(CreateSphereNode(radius, pt(pos), segs), "Sphere")->GetHandle()};
    }, py::kw_only(), py::arg("radius") = 25.0f, py::arg("segs") = 32, py::arg("pos") = py::none());
    m.def("Cylinder", [pt](float radius, float height, int sides, int heightsegs, std::optional<Point3> pos) {
        return PyNode{named(CreateCylinderNode(radius, height, pt(pos), sides, heightsegs, 1), "Cylinder")->GetHandle()};
    }, py::kw_only(), py::arg("radius") = 15.0f, py::arg("height") = 25.0f, py::arg("sides") = 18,
       py::arg("heightsegs") = 5, py::arg("pos") = py::none());
    // Faces come as Point3 values that hold three vertex numbers counted from 1, the form getFace
    // returns.
    m.def("mesh", [pt](std::vector<Point3> vertices, std::vector<Point3> faces, std::optional<Point3> pos) {
        TriObject* tri = CreateNewTriObject();
        Mesh& mesh = tri->GetMesh();
        mesh.verts = vertices;
        for (const Point3& f : faces) {
            // Fractions are cut off, so 1.9 counts as 1.
            int a = static_cast<int>(f.x), b = static_cast<int>(f.y), c = static_cast<int>(f.z);
            int n = static_cast<int>(vertices.size());
            // Checked before the shift to 0: with 4 vertices, the face (1,2,4) is stored as 0, 1,
            // 3, while a 0 or a 5 raises.
            if (a < 1 || b < 1 || c < 1 || a > n || b > n || c > n) {
                // No node holds the object yet, so it has to be deleted here before the exception
                // leaves.
                tri->DeleteThis();
                hostError("Face vertex index out of range in mesh()");
            }
            Face nf;
            nf.setVerts(a - 1, b - 1, c - 1);
            // All three edges are visible and all faces share one smoothing group, so getEdgeVis
            // gives True for each edge of a mesh made here.
            nf.setEdgeVisFlags(1, 1, 1);
            nf.setSmGroup(1);
            mesh.faces.push_back(nf);
        }
        // Vertices and faces were written directly into the mesh, so what it may have cached about
        // its geometry has to be dropped.
        mesh.InvalidateGeomCache();
        INode* n = GetCOREInterface()->CreateObjectNode(tri);
        Matrix3 tm(TRUE);
        tm.SetTrans(pt(pos));
        // Placed at time 0, not at the context time, so push_time does not affect construction.
        n->SetNodeTM(0, tm);
        return PyNode{named(n, "Object")->GetHandle()};
    }, py::kw_only(), py::arg("vertices"), py::arg("faces"), py::arg("pos") = py::none());
    m.def("Omnilight", [pt](std::optional<Point3> pos) { return PyNode{named(CreateLightNode(pt(pos)), "Omni")->GetHandle()}; },
          py::kw_only(), py::arg("pos") = py::none());
    m.def("Freecamera", [pt](std::optional<Point3> pos) { return PyNode{named(CreateCameraNode(pt(pos)), "Camera")->GetHandle()}; },
          py::kw_only(), py::arg("pos") = py::none());
    // The node starts with a newly made shape object; as in mesh(), its position is set at time 0.
    m.def("SplineShape", [pt](std::optional<Point3> pos) {
        INode* n = GetCOREInterface()->CreateObjectNode(new SplineShape());
        Matrix3 tm(TRUE);
        tm.SetTrans(pt(pos));
        n->SetNodeTM(0, tm);
        return PyNode{named(n, "Shape")->GetHandle()};
    }, py::kw_only(), py::arg("pos") = py::none());

    // Converts the node's object at the context time and puts the new object into the same node,
    // so the handles scripts hold stay good. Returns None if the object cannot take that form, and
    // leaves the node as it is if it already has it.
    auto convert = [](const PyNode& pn, Class_ID to) {
        INode* n = pn.get();
        Object* obj = n->GetObjectRef();
        if (!obj || !obj->CanConvertToType(to)) return py::object(py::none());
        Object* c = obj->ConvertToType(contextTime(), to);
        if (c && c != obj) n->SetObjectRef(c);
        return py::object(py::cast(pn));
    };
    m.def("convertToMesh", [convert](const PyNode& n) { return convert(n, triObjectClassID); });
    m.def("convertToPoly", [convert](const PyNode& n) { return convert(n, polyObjectClassID); });
    // Gives None when there is no node of that name.
    m.def("getNodeByName", [](const std::string& name) { return nodeObject(GetCOREInterface()->GetINodeByName(name.c_str())); });
    // The list is a snapshot, so a script can delete nodes while looping over it.
    m.def("objects", []() {
        py::list out;
        for (INode* n : GetCOREInterface()->GetSceneNodes()) out.append(PyNode{n->GetHandle()});
        return out;
    });
    m.def("delete", [](py::object what) {
        std::vector<PyNode> nodes;
        if (py::isinstance<PyNode>(what)) nodes.push_back(what.cast<PyNode>());
        else for (py::handle h : what) nodes.push_back(h.cast<PyNode>());
        // Each node is looked up just before its own deletion. A deleted node in the list
        // therefore raises at its turn, when those before it are already gone.
        for (const PyNode& n : nodes) GetCOREInterface()->DeleteNode(n.get());
    });
    // Answers False for None and other types instead of raising.
    m.def("isValidNode", [](py::object n) { return py::isinstance<PyNode>(n) && n.cast<PyNode>().valid(); });
    // Arguments are accepted and ignored. The new generation makes the old material wrappers
    // raise, and clearing the stack brings contextTime back to the slider.
    m.def("resetMaxFile", [](py::args) {
        GetCOREInterface()->ResetScene();
        ++g_sceneGeneration;
        g_timeStack.clear();
    });

    // ---- Time
    m.def("get_slider_time", []() { return GetCOREInterface()->GetTime() / GetCOREInterface()->GetTicksPerFrame(); });
    m.def("set_slider_time", [](double frame) {
        // Frames may have fractions and are rounded to the nearest tick: at 160 ticks per frame,
        // 2.5 becomes 400.
        GetCOREInterface()->SetTime(static_cast<TimeValue>(std::lround(frame * GetCOREInterface()->GetTicksPerFrame())));
    });
    m.def("get_animate", []() { return GetCOREInterface()->GetAnimateButtonState() != 0; });
    m.def("set_animate", [](bool on) { GetCOREInterface()->SetAnimateButtonState(on ? TRUE : FALSE); });
    // Moves only the time that node properties and inspection use, not the slider. Pair it with
    // pop_time, or later reads stay at this time.
    m.def("push_time", [](double frame) {
        g_timeStack.push_back(static_cast<TimeValue>(std::lround(frame * GetCOREInterface()->GetTicksPerFrame())));
    });
    // An empty stack is allowed, as a reset between push and pop clears it.
    m.def("pop_time", []() { if (!g_timeStack.empty()) g_timeStack.pop_back(); });

    // ---- Inspection, indices from 1 as in scripts
    m.def("getNumVerts", [](const PyNode& n) { NodeMesh nm; meshOf(n, nm); return nm.mesh->getNumVerts(); });
    // As in the other mesh queries, the node is evaluated anew and a converted mesh is freed on
    // return. Nothing is kept between calls, so a loop over all faces repeats that work each time.
    m.def("getNumFaces", [](const PyNode& n) { NodeMesh nm; meshOf(n, nm); return nm.mesh->getNumFaces(); });
    m.def("getVert", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // The stored vertex is in object space; multiplying by the object matrix puts it where the
        // node shows it. The product is a new point, so it outlives the mesh.
        return nm.mesh->verts[checkIndex(i, nm.mesh->getNumVerts(), "Vertex")] * nm.tm;
    });
    m.def("getFace", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // The numbers count from 1 and can be passed to getVert as they are, after conversion to
        // integers.
        return indices1(nm.mesh->faces[checkIndex(i, nm.mesh->getNumFaces(), "Face")].v);
    });
    m.def("getFaceMatID", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // Stored from 0 and shown from 1, so a stored ID of 0 reads as 1.
        return nm.mesh->faces[checkIndex(i, nm.mesh->getNumFaces(), "Face")].getMatID() + 1;
    });
    m.def("getFaceSmoothGroup", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // A bit mask and not a group number, widened so that its highest bit does not turn the
        // result negative.
        return static_cast<long long>(nm.mesh->faces[checkIndex(i, nm.mesh->getNumFaces(), "Face")].smGroup);
    });
    m.def("getEdgeVis", [](const PyNode& n, int face, int edge) {
        NodeMesh nm; meshOf(n, nm);
        const Face& f = nm.mesh->faces[checkIndex(face, nm.mesh->getNumFaces(), "Face")];
        // Edges are numbered 1 to 3, so the count here is fixed and not read from the mesh.
        return f.getEdgeVis(checkIndex(edge, 3, "Edge")) != 0;
    });
    m.def("getNumCPVVerts", [](const PyNode& n) { NodeMesh nm; meshOf(n, nm); return nm.mesh->getNumVertCol(); });
    m.def("getVertColor", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // Indexes the colour list, whose length can differ from the number of vertices; a mesh
        // without colours has no valid index.
        const Point3& c = nm.mesh->vertCol[checkIndex(i, nm.mesh->getNumVertCol(), "Vertex colour")];
        return PyColor{c.x * 255.0f, c.y * 255.0f, c.z * 255.0f};
    });
    // Does not raise for an unsupported channel, so scripts can ask here before using the other
    // map functions, which do.
    m.def("meshop_getMapSupport", [](const PyNode& n, int ch) { NodeMesh nm; meshOf(n, nm); return nm.mesh->mapSupport(ch) != 0; });
    m.def("meshop_getNumMapVerts", [](const PyNode& n, int ch) { NodeMesh nm; meshOf(n, nm); return mapOf(*nm.mesh, ch).getNumVerts(); });
    m.def("meshop_getMapVert", [](const PyNode& n, int ch, int i) {
        NodeMesh nm; meshOf(n, nm);
        const MeshMap& mp = mapOf(*nm.mesh, ch);
        // Map coordinates are returned as stored; the node's matrix does not apply to them.
        return mp.tv[checkIndex(i, mp.getNumVerts(), "Map vertex")];
    });
    m.def("meshop_getMapFace", [](const PyNode& n, int ch, int i) {
        NodeMesh nm; meshOf(n, nm);
        const MeshMap& mp = mapOf(*nm.mesh, ch);
        // These numbers refer to the channel's map vertices, to be read with meshop_getMapVert,
        // and not to the mesh's vertices.
        return indices1(mp.tf[checkIndex(i, mp.getNumFaces(), "Map face")].t);
    });
    m.def("numSplines", [](const PyNode& n) { return shapeOf(n).splineCount; });
    // Both levels count from 1: the spline is checked here, and a knot against this count in the
    // functions below.
    m.def("numKnots", [](const PyNode& n, int s) { return splineOf(n, s)->KnotCount(); });
    m.def("getKnotPoint", [](const PyNode& n, int s, int k) {
        Spline3D* sp = splineOf(n, s);
        // Knots are stored in object space, so the object matrix at the context time is applied,
        // as getVert does for vertices.
        return sp->GetKnotPoint(checkIndex(k, sp->KnotCount(), "Knot")) * n.get()->GetObjectTM(contextTime());
    });
    m.def("getKnotType", [](const PyNode& n, int s, int k) {
        Spline3D* sp = splineOf(n, s);
        // The automatic type is called smooth in scripts; a type without a case of its own is
        // reported as bezierCorner.
        switch (sp->GetKnotType(checkIndex(k, sp->KnotCount(), "Knot"))) {
        case KTYPE_AUTO: return std::string("smooth");
        case KTYPE_CORNER: return std::string("corner");
        case KTYPE_BEZIER: return std::string("bezier");
        default: return std::string("bezierCorner");
        }
    });
    m.def("isClosed", [](const PyNode& n, int s) { return splineOf(n, s)->Closed() != 0; });

    // ---- Host services
    m.def("srand", [](long long seed) { crt_srand(static_cast<std::uint32_t>(seed)); }, py::arg("seed"),
          "Seeds the calling thread's random source (the plug-in never seeds it).");
    m.def("random_seed", [](std::optional<long long> seed) {
        // None releases only the random device. The thread's random source keeps the state it has.
        if (!seed) {
            host_unseed_random_device();
            return;
        }
        // Refused before either source is seeded, so a bad seed leaves both as they were. srand
        // has no such check and keeps the low 32 bits, so -1 there means 4294967295.
        if (*seed < 0 || *seed > 0xffffffffLL) throw py::value_error("random_seed takes 0 to 4294967295 or None");
        crt_srand(static_cast<std::uint32_t>(*seed));
        host_seed_random_device(static_cast<std::uint32_t>(*seed));
    }, py::arg("seed"),
          "A reproducible run, as the command's --random-seed: seeds the random source and the host's random "
          "device (the leaf rotation picks). None gives the leaf picks the platform's random device again.");
    m.def("importFile", [](const std::string& path, std::optional<std::string> up) {
        // Without up the axis choice is left to UpAxis::Auto. An import that yields no node gives
        // None.
        ImportResult r = importScene(path, up ? parseUpAxis(*up) : UpAxis::Auto);
        return nodeObject(r.node);
    }, py::arg("path"), py::kw_only(), py::arg("up") = py::none());
    m.def("exportFile", [](const std::string& path, std::optional<std::string> up, std::vector<PyNode> exclude) {
        // Runs before the scene is written, and render does the same, so files and pictures show
        // the ivy nodes in the same state.
        dressIvyNodes();
        ExportOptions o;
        // Without up the default of ExportOptions stands.
        if (up) o.up = parseUpAxis(*up);
        // Only handles are passed on, so a deleted node in the list is not an error.
        for (const PyNode& n : exclude) o.exclude.insert(n.handle);
        exportScene(path, o);
        return true;
    }, py::arg("path"), py::kw_only(), py::arg("up") = py::none(), py::arg("exclude") = std::vector<PyNode>{});
    m.def("render", [](const std::string& path, int width, int height) {
        // Checked first, so that a wrong size raises before the ivy nodes are touched.
        if (width < 1 || height < 1 || width > 16384 || height > 16384) hostError("render: width and height must be 1 to 16384");
        dressIvyNodes();
        // Uses the slider's time, not the context time: push_time has no effect on a picture.
        renderScene(path, RenderSize{width, height}, GetCOREInterface()->GetTime());
    }, py::arg("path"), py::kw_only(), py::arg("width") = 640, py::arg("height") = 480);
    m.def("set_cancel_answer", [](std::optional<std::string> answer) {
        if (!answer) {
            // None takes the script's answer away and leaves questions to the host's default.
            SetMessageBoxResponder(nullptr);
            return;
        }
        if (*answer != "yes" && *answer != "no") hostError("set_cancel_answer takes 'yes' or 'no'");
        int id = *answer == "yes" ? IDYES : IDNO;
        // The low four bits of a message box type hold its set of buttons; icons and other flags
        // lie above them and must be masked off. MB_YESNO with a question icon is 0x24, and the
        // mask leaves 4. Boxes with other buttons are answered with OK.
        SetMessageBoxResponder([id](const MessageBoxCall& c) { return (c.type & 0xf) == MB_YESNO ? id : IDOK; });
    }, py::arg("answer"));
    m.def("set_progress_callback", [](std::optional<std::function<py::object(const std::string&, const std::string&, int)>> fn) {
        // None clears the callback; the listener then returns at once on each event.
        g_progressCallback = fn ? *fn : nullptr;
    }, py::arg("callback"));
    // Sets the same cancel flag as a progress callback that returns true.
    m.def("request_cancel", []() { GetCOREInterface()->SetCancel(TRUE); });
    m.def("message_box_count", []() { return MessageBoxCount(); });
    m.def("last_message_box", []() {
        // Works on a copy and returns the pair (text, caption), so a script can check what the
        // host asked.
        MessageBoxCall c = LastMessageBox();
        return py::make_tuple(c.text, c.caption);
    });
}
