/*
 * Opens plug-in libraries, gathers their class descriptors and runs the global utility objects
 * found among them. LoadFolder passes the sorted .gup paths to LoadLibrary, which adds one record
 * to plugins_ on success or one message to errors_ on failure. The descriptors and utilities in a
 * record come from its library, so they may be used only while its handle is open, and UnloadAll
 * lets go of them before it closes that handle.
 */
#include "plugin_loader.h"
#include <algorithm>
#include <cstdlib>
#include "dynamic_library.h"
#include "interface.h"
#include "mstr.h"
#if defined(_WIN32)
#include <filesystem>
#else
#include <dirent.h>
#endif

HWND GUP::MaxWnd() { return GetCOREInterface()->GetMAXHWnd(); }
Interface* GUP::Max() { return GetCOREInterface(); }

namespace {
using DescFn = const MCHAR* (*)();
using NumFn = int (*)();
using ClassFn = ClassDesc* (*)(int);
using VersionFn = ULONG (*)();
using InitFn = int (*)();
} // namespace

bool PluginLoader::LoadLibrary(const std::string& path) {
    // Static objects of the library (its interface descriptors) register as it loads.
    std::string why;
    void* h = dynlib::open(path, &why);
    if (!h) {
        errors_.push_back(path + ": " + why);
        return false;
    }
    auto desc = reinterpret_cast<DescFn>(dynlib::symbol(h, "LibDescription"));
    auto num = reinterpret_cast<NumFn>(dynlib::symbol(h, "LibNumberClasses"));
    auto cls = reinterpret_cast<ClassFn>(dynlib::symbol(h, "LibClassDesc"));
    auto ver = reinterpret_cast<VersionFn>(dynlib::symbol(h, "LibVersion"));
    auto init = reinterpret_cast<InitFn>(dynlib::symbol(h, "LibInitialize"));
    // LibDescription and LibInitialize are optional. The test comes before any export is called,
    // so a library refused here has run only its load-time code.
    if (!num || !cls || !ver) {
        errors_.push_back(path + ": not a plug-in library (LibNumberClasses, LibClassDesc or LibVersion missing)");
        dynlib::close(h);
        return false;
    }
    LoadedPlugin p;
    p.path = path;
    p.handle = h;
    // LibInitialize runs before the library is asked for its description, version or classes; a
    // return of 0 means failure.
    if (init && !init()) {
        errors_.push_back(path + ": LibInitialize failed");
        dynlib::close(h);
        return false;
    }
    if (desc) {
        const MCHAR* d = desc();
        p.description = ToUtf8(d);
    }
    p.version = ver();
    int n = num();
    for (int i = 0; i < n; ++i) {
        ClassDesc* cd = cls(i);
        // Skipped descriptors leave no gap, so a position in p.classes can differ from the
        // library's own class number.
        if (!cd) continue;
        p.classes.push_back(cd);
        if (cd->SuperClassID() == GUP_CLASS_ID) {
            auto* g = static_cast<GUP*>(cd->Create(FALSE));
            if (!g) continue;
            // Any result but GUPRESULT_KEEP, GUPRESULT_ABORT included, deletes the object without
            // a call to Stop. The library itself stays loaded.
            if (g->Start() == GUPRESULT_KEEP) p.utilities.push_back(g);
            else g->DeleteThis();
        }
    }
    plugins_.push_back(std::move(p));
    return true;
}

int PluginLoader::LoadFolder(const std::string& folder) {
    std::vector<std::string> files;
#if defined(_WIN32)
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(folder), ec), end;
    if (ec) {
        errors_.push_back(folder + ": cannot open the plug-in folder");
        return 0;
    }
    for (; it != end; it.increment(ec)) {
        std::string name = it->path().filename().u8string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gup") == 0) files.push_back(folder + "/" + name);
    }
#else
    DIR* d = opendir(folder.c_str());
    if (!d) {
        errors_.push_back(folder + ": cannot open the plug-in folder");
        return 0;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gup") == 0) files.push_back(folder + "/" + name);
    }
    closedir(d);
#endif
    // Directory order is unspecified; sorting makes the load order, and with it the unload order,
    // repeatable.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const auto& f : files) loaded += LoadLibrary(f) ? 1 : 0;
    return loaded;
}

void PluginLoader::UnloadAll() {
    while (!plugins_.empty()) {
        LoadedPlugin& p = plugins_.back();
        for (auto it = p.utilities.rbegin(); it != p.utilities.rend(); ++it) {
            (*it)->Stop();
            (*it)->DeleteThis();
        }
        if (auto shut = reinterpret_cast<InitFn>(dynlib::symbol(p.handle, "LibShutdown"))) shut();
        dynlib::close(p.handle);
        // p refers to this last element, so the record is dropped only after its handle has been
        // used.
        plugins_.pop_back();
    }
}

std::string DefaultPluginFolder() {
    if (const char* env = std::getenv("TENDRILLA_PLUGIN_DIR")) return env;
    std::string dir = dynlib::executableFolder();
    if (dir.empty()) return "plugins";
    return dir + "/../plugins";
}
