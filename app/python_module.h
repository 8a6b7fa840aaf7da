#pragma once
// Shared by the files of the `tendrilla` Python module: the wrappers scripts hold, the error that
// carries the host's message, the value conversions, and each subject's bindings.
#include <pybind11/pybind11.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "fp.h"
#include "interface.h"
#include "inode.h"

namespace pyhost {

namespace py = pybind11;

// ---- rt.Point3, a native type (python_point3.cpp)

bool isPoint3(py::handle o);
const Point3& point3Of(py::handle o); // o must be a Point3
PyObject* newPoint3(const Point3& p);  // a new reference, or null with the error set

// ---- Errors: raised as tendrilla.HostError with the text as it stands

class HostErrorText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void hostError(const std::string& text) { throw HostErrorText(text); }

// ---- What scripts hold

struct PyColor {
    float r = 0, g = 0, b = 0; // 0..255 as in scripts
};

struct PyEuler {
    float x = 0, y = 0, z = 0; // degrees
};

// A scene node as scripts hold it: by handle, so a deleted node is detected, never touched.
struct PyNode {
    ULONG handle = 0;
    INode* get() const {
        INode* n = GetCOREInterface()->GetINodeByHandle(handle);
        if (!n) hostError("Attempt to access deleted scene object");
        return n;
    }
    bool valid() const { return GetCOREInterface()->GetINodeByHandle(handle) != nullptr; }
};

struct ByRef {
    py::object value;
};

// The time node properties and inspection read and write at (`attime`), else the slider's.
TimeValue contextTime();

// ---- One caller at a time (python_calls.cpp)

// Held by every call that runs plug-in code or changes the scene. The interpreter lock keeps other
// threads out of the host except while a long call runs the script's progress callback; a thread
// that calls in then waits, without the interpreter lock, until the running call is back. The
// running call's own thread (its callback) goes straight through.
class HostTurn {
public:
    HostTurn();
    ~HostTurn();
    HostTurn(const HostTurn&) = delete;
    HostTurn& operator=(const HostTurn&) = delete;
};
int threadsWaitingForTheirTurn();

// A module function, and a property accessor, that run in the caller's turn.
template <typename F, typename... Extra>
void defInTurn(py::module_& m, const char* name, F&& f, const Extra&... extra) {
    m.def(name, std::forward<F>(f), py::call_guard<HostTurn>(), extra...);
}
template <typename F, typename R, typename... A>
auto inTurn(F f, R (F::*)(A...) const) {
    return [f](A... a) -> R {
        HostTurn turn;
        return f(std::forward<A>(a)...);
    };
}
template <typename F>
auto inTurn(F f) {
    return inTurn(f, &F::operator());
}

// ---- Conversions between Python and the host's values (python_conversions.cpp)

py::float_ pyFloat(float f);
py::object nodeObject(INode* n);
py::object fromFP(const FPValue& v);
py::object fromValue(const Value* v);
Value* toValue(py::handle o);
FPValue toFP(py::handle o);

// ---- The progress and cancel bridge (python_host_services.cpp): progress events go to the
// script's callback; Ctrl-C or an error in the callback cancels the build and is raised once the
// plug-in call is back; the build's cancel question gets the script's answer.

void installProgressBridge();
void clearProgressBridge(); // at interpreter exit
void raisePending();        // an error of the progress callback, once the plug-in call is back

// ---- Bindings, one subject each

void bindPoint3(py::module_& m);       // python_point3.cpp
void bindValueTypes(py::module_& m);   // python_module.cpp
void bindScene(py::module_& m);        // python_scene.cpp
void bindInterfaces(py::module_& m);   // python_calls.cpp
void bindHostServices(py::module_& m); // python_host_services.cpp
void bindIvyArrays(py::module_& m);    // python_ivy_arrays.cpp

} // namespace pyhost

// Point3 arguments and results of every binding convert through the native type.
namespace pybind11::detail {
template <>
struct type_caster<Point3> {
    PYBIND11_TYPE_CASTER(Point3, const_name("Point3"));
    bool load(handle src, bool) {
        if (!pyhost::isPoint3(src)) return false;
        value = pyhost::point3Of(src);
        return true;
    }
    static handle cast(const Point3& p, return_value_policy, handle) {
        PyObject* o = pyhost::newPoint3(p);
        if (!o) throw error_already_set();
        return o;
    }
};
} // namespace pybind11::detail
