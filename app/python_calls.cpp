// Core interfaces by name: a function or property of any registered interface is looked up in its
// descriptor and called through the script engine, which checks and coerces the arguments.
#include <pybind11/stl.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include "python_module.h"
#include "script_engine.h"

namespace pyhost {
namespace {

// A lock that one thread holds at a time and may take again while it has it. The mutex guards the
// other fields and is held only briefly, not for the length of a host call. owner means something
// only while depth is above zero.
struct Turn {
    std::mutex mutex;
    std::condition_variable free;
    std::thread::id owner;
    int depth = 0;   // nested calls of the owner
    int waiting = 0; // other threads
};
Turn& g_turn = *new Turn(); // used until the process ends

} // namespace

// A free turn, or one this thread already has, is taken at once: a host call that runs Python code
// which calls the host again takes depth from 1 to 2 and back. Another thread has to wait, and
// gives up the interpreter lock meanwhile so that the owner can run Python and finish.
HostTurn::HostTurn() {
    const std::thread::id me = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(g_turn.mutex);
        if (g_turn.depth == 0 || g_turn.owner == me) {
            g_turn.owner = me;
            ++g_turn.depth;
            return;
        }
        ++g_turn.waiting;
    }
    for (;;) {
        bool mine = false;
        {
            // Declared before the mutex lock so that it is destroyed after it: the mutex is let go
            // before the interpreter lock is taken back. In the other order this thread could hold
            // the mutex while waiting for the interpreter, whose holder waits for the mutex.
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(g_turn.mutex);
            // The time limit brings the loop back every 50 ms to look for signals.
            mine = g_turn.free.wait_for(lock, std::chrono::milliseconds(50), [] { return g_turn.depth == 0; });
            if (mine) {
                g_turn.owner = me;
                g_turn.depth = 1;
                --g_turn.waiting;
            }
        }
        if (mine) return;
        if (PyErr_CheckSignals() != 0) { // Ctrl-C while waiting
            std::lock_guard<std::mutex> lock(g_turn.mutex);
            // A constructor that throws gets no destructor call, so the waiting count is put right
            // here.
            --g_turn.waiting;
            throw py::error_already_set();
        }
    }
}

HostTurn::~HostTurn() {
    std::lock_guard<std::mutex> lock(g_turn.mutex);
    // Only the outermost release frees the turn and wakes the waiters.
    if (--g_turn.depth == 0) g_turn.free.notify_all();
}

int threadsWaitingForTheirTurn() {
    std::lock_guard<std::mutex> lock(g_turn.mutex);
    return g_turn.waiting;
}

namespace {

struct PyInterface {
    FPInterface* iface;
};

// The turn is held from the first conversion until the result is built. points and bools own what
// the by-reference arguments point to; each value has its own allocation, so growing the vectors
// does not move it, and it outlives the call.
py::object callFunction(FPInterface* iface, const FPFunctionDef& fn, py::args args) {
    HostTurn turn;
    std::vector<FPValue> fp;
    std::vector<std::unique_ptr<Point3>> points;
    std::vector<std::unique_ptr<BOOL>> bools;
    std::vector<std::pair<size_t, ByRef*>> refs; // argument index, holder
    for (size_t k = 0; k < args.size(); ++k) {
        py::handle a = args[k];
        ByRef* ref = py::isinstance<ByRef>(a) ? &a.cast<ByRef&>() : nullptr;
        // Surplus arguments have no declared type and are passed on by value. A ByRef given for a
        // by-value parameter is simply unwrapped.
        ParamType2 want = k < fn.params.size() ? fn.params[k].type : TYPE_VOID;
        if (k < fn.params.size() && is_by_ref(want)) {
            py::handle v = ref ? ref->value : a;
            if (base_type(want) == TYPE_POINT3) {
                if (!isPoint3(v))
                    hostError("Unable to convert: " + std::string(py::str(v.get_type().attr("__name__"))) +
                              " to type: Point3 (" + fn.internal_name + " argument " + fn.params[k].internal_name + ")");
                points.push_back(std::make_unique<Point3>(v.cast<Point3>()));
                fp.push_back(FPValue::PtRef(points.back().get()));
            } else {
                // Any by-reference type other than Point3 is passed as a BOOL, from the value's
                // Python truth.
                int truth = PyObject_IsTrue(v.ptr());
                if (truth < 0) throw py::error_already_set(); // the value's own __bool__ failed
                bools.push_back(std::make_unique<BOOL>(truth ? TRUE : FALSE));
                fp.push_back(FPValue::BOOLRef(bools.back().get()));
            }
            if (ref) refs.emplace_back(k, ref);
        } else {
            fp.push_back(toFP(ref ? ref->value : a));
        }
    }
    FPValue r = script::call(iface, fn.internal_name, fp);
    raisePending();
    py::object result = fn.result_type == TYPE_VOID ? py::none() : fromFP(r);
    // Only arguments wrapped in ByRef are handed back. A call that returns True with two of them
    // gives (True, a, b); with plain values it gives just True.
    if (refs.empty()) return result;
    // As the host's own Python layer does it: the result, then the by-reference values in order.
    py::list out;
    out.append(result);
    for (auto& [k, ref] : refs) {
        const FPValue& v = fp[k];
        ref->value = base_type(v.type) == TYPE_POINT3 ? py::cast(*v.p) : py::object(py::bool_(*v.iptr != 0));
        out.append(ref->value);
    }
    return py::tuple(out);
}

// A function wins over a property of the same name. It comes back as a callable that takes its
// turn when called, with its own copy of the definition, while a property is read at once.
py::object interfaceGet(const PyInterface& self, const std::string& name) {
    FPInterfaceDesc* d = self.iface->GetDesc();
    if (const FPFunctionDef* fn = d->FindFunction(name)) {
        FPInterface* iface = self.iface;
        FPFunctionDef def = *fn;
        return py::cpp_function([iface, def](py::args args) { return callFunction(iface, def, args); },
                                py::name(def.internal_name.c_str()));
    }
    if (d->FindProperty(name)) {
        HostTurn turn;
        return fromFP(script::get_property(self.iface, name));
    }
    // Being an AttributeError, this lets hasattr and getattr with a default work as usual.
    throw py::attribute_error("Unknown property: \"" + name + "\" in <Interface:" + d->internal_name + ">");
}

void interfaceSet(const PyInterface& self, const std::string& name, py::handle value) {
    HostTurn turn;
    script::set_property(self.iface, name, toFP(value));
}

} // namespace

void bindInterfaces(py::module_& m) {
    py::class_<PyInterface>(m, "Interface")
        .def("__getattr__", &interfaceGet)
        .def("__setattr__", &interfaceSet)
        .def("__dir__", [](const PyInterface& self) {
            std::vector<std::string> names;
            for (const auto& f : self.iface->GetDesc()->functions) names.push_back(f.internal_name);
            for (const auto& p : self.iface->GetDesc()->props) names.push_back(p.internal_name);
            return names;
        })
        .def("__repr__", [](const PyInterface& self) { return "<Interface:" + self.iface->GetDesc()->internal_name + ">"; });

    m.def("core_interface", [](const std::string& name) -> py::object {
        FPInterface* f = GetCOREInterfaceByName(name);
        // Each lookup makes a new wrapper around the same pointer, so Python's "is" does not tell
        // whether two of them are the same interface.
        return f ? py::cast(PyInterface{f}) : py::none();
    }, "A registered core interface by name, or None.");
    m.def("_threads_waiting", &threadsWaitingForTheirTurn, "Threads waiting for a running call to come back.");
}

} // namespace pyhost
