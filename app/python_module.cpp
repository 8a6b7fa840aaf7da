// The `tendrilla` Python module: the standalone host for scripts. ZB_Ivy is reached generically
// through the interface registry (python_calls.cpp); scene, time and inspection (python_scene.cpp),
// files, pictures and progress (python_host_services.cpp) are named as in the host's scripting
// language. This file starts the host and binds the value types.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <dlfcn.h>
#include <cstdlib>
#include <filesystem>
#include "app_error.h"
#include "matrix3.h"
#include "max_exceptions.h"
#include "plugin_host.h"
#include "plugin_loader.h"
#include "python_module.h"
#include "quat.h"
#include "thread_defaults.h"

namespace pyhost {

void bindValueTypes(py::module_& m) {
    py::class_<Quat>(m, "Quat")
        .def(py::init<float, float, float, float>(), py::arg("x"), py::arg("y"), py::arg("z"), py::arg("w"))
        .def_readwrite("x", &Quat::x).def_readwrite("y", &Quat::y).def_readwrite("z", &Quat::z).def_readwrite("w", &Quat::w)
        .def("__repr__", [](const Quat& q) { return "(quat " + std::to_string(q.x) + " " + std::to_string(q.y) + " " + std::to_string(q.z) + " " + std::to_string(q.w) + ")"; })
        .def("__eq__", [](const Quat& a, py::object b) { return py::isinstance<Quat>(b) && a == b.cast<Quat>(); });

    py::class_<PyEuler>(m, "EulerAngles")
        .def(py::init([](float x, float y, float z) { return PyEuler{x, y, z}; }), py::arg("x"), py::arg("y"), py::arg("z"))
        .def_readwrite("x", &PyEuler::x).def_readwrite("y", &PyEuler::y).def_readwrite("z", &PyEuler::z);

    py::class_<PyColor>(m, "Color")
        .def(py::init([](float r, float g, float b) { return PyColor{r, g, b}; }), py::arg("r"), py::arg("g"), py::arg("b"))
        .def_readwrite("r", &PyColor::r).def_readwrite("g", &PyColor::g).def_readwrite("b", &PyColor::b)
        .def("__repr__", [](const PyColor& c) { return "(color " + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + ")"; });

    py::class_<Matrix3>(m, "Matrix3")
        .def(py::init([](const Point3& a, const Point3& b, const Point3& c, const Point3& d) { return Matrix3(a, b, c, d); }))
        .def(py::init([](int one) {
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
    m.def("byref", [](py::object v) { return ByRef{std::move(v)}; }, py::arg("value"),
          "A by-reference argument: the call returns the result and the updated values in argument order.");
}

} // namespace pyhost

namespace {

namespace py = pybind11;
using namespace pyhost;

std::string pluginFolder() {
    if (const char* env = std::getenv("TENDRILLA_PLUGIN_DIR")) return env;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pluginFolder), &info) && info.dli_fname) {
        std::filesystem::path p = std::filesystem::absolute(info.dli_fname).parent_path();
        return (p.parent_path().parent_path() / "plugins").string(); // build/python/tendrilla -> build/plugins
    }
    return DefaultPluginFolder();
}

} // namespace

PYBIND11_MODULE(_tendrilla, m) {
    m.doc() = "Tendrilla's standalone host: ZB_Ivy and the scene, for scripts.";

    static PyObject* hostErrorType = py::register_exception<HostErrorText>(m, "HostError", PyExc_RuntimeError).ptr();
    // Errors of the host and of bad input reach scripts with the host's own message.
    py::register_exception_translator([](std::exception_ptr p) {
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
    installProgressBridge();
    py::module_::import("atexit").attr("register")(py::cpp_function(&clearProgressBridge));

    bindPoint3(m);
    bindValueTypes(m);
    bindScene(m);
    bindInterfaces(m);
    bindHostServices(m);
    bindIvyArrays(m);
}
