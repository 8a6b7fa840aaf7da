// Host services for scripts: the progress and cancel bridge of long plug-in calls, the random
// source, files, pictures, and the answers to the host's questions.
#include <pybind11/functional.h>
#include <pybind11/stl.h>
#include <atomic>
#include <functional>
#include <optional>
#include "crt_rand.h"
#include "random_device.h"
#include "ivy_materials.h"
#include "python_module.h"
#include "scene_export.h"
#include "scene_import.h"
#include "scene_render.h"
#include "win_ui.h"

namespace pyhost {
namespace {

// Python objects held by the host outlive no interpreter: they are cleared at exit (atexit), and
// never destroyed by static destructors, which run after Python has finalised.
using ProgressCallback = std::function<py::object(const std::string&, const std::string&, int)>;
ProgressCallback& g_progressCallback = *new ProgressCallback();
std::optional<py::error_already_set>& g_pendingError = *new std::optional<py::error_already_set>();
std::atomic<int> g_cancelAnswer{0}; // IDYES or IDNO as the script set it, 0 for the host's default

// Not through the plug-in's frames: cancel the build and raise once the call is back.
void cancelWith(py::error_already_set&& err) {
    g_pendingError = std::move(err);
    GetCOREInterface()->SetCancel(TRUE);
}

} // namespace

void installProgressBridge() {
    GetCOREInterface()->SetProgressListener([](const ProgressEvent& e) {
        // Only the thread that made the plug-in call reports progress under the interpreter lock.
        if (g_pendingError || !PyGILState_Check()) return;
        // Ctrl-C during a long call: the interpreter would see it only once the call is back.
        if (PyErr_CheckSignals() != 0) {
            cancelWith(py::error_already_set());
            return;
        }
        if (!g_progressCallback) return;
        const char* kind = e.kind == ProgressEvent::Start ? "start" : e.kind == ProgressEvent::Update ? "update" : "end";
        try {
            ProgressCallback callback = g_progressCallback; // the callback may replace itself
            py::object r = callback(kind, e.title, e.percent);
            if (!r.is_none() && py::bool_(r)) GetCOREInterface()->SetCancel(TRUE);
        } catch (py::error_already_set& err) {
            cancelWith(std::move(err));
        }
    });
    // The build asks "Really Cancel?" once a cancel is set. An exception on its way to the script
    // answers yes whatever the script chose: that call is over either way.
    SetMessageBoxResponder([](const MessageBoxCall& c) {
        if ((c.type & 0xf) != MB_YESNO) return IDOK;
        if (g_pendingError) return IDYES;
        int answer = g_cancelAnswer.load();
        return answer != 0 ? answer : IDYES;
    });
}

void clearProgressBridge() {
    g_progressCallback = nullptr;
    g_pendingError.reset();
    GetCOREInterface()->SetProgressListener(nullptr);
    SetMessageBoxResponder(nullptr);
}

void raisePending() {
    if (g_pendingError) {
        py::error_already_set err = std::move(*g_pendingError);
        g_pendingError.reset();
        throw err;
    }
}

void bindHostServices(py::module_& m) {
    m.def("srand", [](long long seed) { crt_srand(static_cast<std::uint32_t>(seed)); }, py::arg("seed"),
          "Seeds the calling thread's random source (the plug-in never seeds it).");
    m.def("random_seed", [](std::optional<long long> seed) {
        if (!seed) {
            host_unseed_random_device();
            return;
        }
        if (*seed < 0 || *seed > 0xffffffffLL) throw py::value_error("random_seed takes 0 to 4294967295 or None");
        crt_srand(static_cast<std::uint32_t>(*seed));
        host_seed_random_device(static_cast<std::uint32_t>(*seed));
    }, py::arg("seed"),
          "A reproducible run, as the command's --random-seed: seeds the random source and the host's random "
          "device (the leaf rotation picks). None gives the leaf picks the platform's random device again.");
    defInTurn(m, "importFile", [](const std::string& path, std::optional<std::string> up) {
        ImportResult r = importScene(path, up ? parseUpAxis(*up) : UpAxis::Auto);
        return nodeObject(r.node);
    }, py::arg("path"), py::kw_only(), py::arg("up") = py::none());
    defInTurn(m, "exportFile", [](const std::string& path, std::optional<std::string> up, std::vector<PyNode> exclude) {
        dressIvyNodes();
        ExportOptions o;
        if (up) o.up = parseUpAxis(*up);
        for (const PyNode& n : exclude) o.exclude.insert(n.handle);
        exportScene(path, o);
        return true;
    }, py::arg("path"), py::kw_only(), py::arg("up") = py::none(), py::arg("exclude") = std::vector<PyNode>{});
    defInTurn(m, "render", [](const std::string& path, int width, int height) {
        if (width < 1 || height < 1 || width > 16384 || height > 16384) hostError("render: width and height must be 1 to 16384");
        dressIvyNodes();
        renderScene(path, RenderSize{width, height}, GetCOREInterface()->GetTime());
    }, py::arg("path"), py::kw_only(), py::arg("width") = 640, py::arg("height") = 480);
    m.def("set_cancel_answer", [](std::optional<std::string> answer) {
        if (answer && *answer != "yes" && *answer != "no") hostError("set_cancel_answer takes 'yes' or 'no'");
        g_cancelAnswer = !answer ? 0 : *answer == "yes" ? IDYES : IDNO;
    }, py::arg("answer"));
    m.def("set_progress_callback", [](std::optional<std::function<py::object(const std::string&, const std::string&, int)>> fn) {
        g_progressCallback = fn ? *fn : nullptr;
    }, py::arg("callback"));
    m.def("request_cancel", []() { GetCOREInterface()->SetCancel(TRUE); });
    m.def("message_box_count", []() { return MessageBoxCount(); });
    m.def("last_message_box", []() {
        MessageBoxCall c = LastMessageBox();
        return py::make_tuple(c.text, c.caption);
    });}

} // namespace pyhost
