/*
 * Loads plug-in libraries, checks their exports, collects their class descriptors and starts their
 * utility objects. LoadFolder feeds sorted paths to LoadLibrary, which records a plug-in once its
 * setup has finished or adds a line to the error list. UnloadAll takes the records back from the
 * end, so later libraries go first.
 */
#include "plugin_loader.h"
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include "interface.h"

HWND GUP::MaxWnd() { return GetCOREInterface()->GetMAXHWnd(); }
Interface* GUP::Max() { return GetCOREInterface(); }

namespace {
using DescFn = const MCHAR* (*)();
using NumFn = int (*)();
using ClassFn = ClassDesc* (*)(int);
using VersionFn = ULONG (*)();
using InitFn = int (*)();
} // namespace

// RTLD_NOW resolves undefined functions up front, so a library lacking one fails here and not in
// the middle of a later call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
// afterwards.
bool PluginLoader::LoadLibrary(const std::string& path) {
    // Static objects of the library (its interface descriptors) register as it loads.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        errors_.push_back(path + ": " + (e ? e : "cannot load"));
        return false;
    }
    auto desc = reinterpret_cast<DescFn>(dlsym(h, "LibDescription"));
    auto num = reinterpret_cast<NumFn>(dlsym(h, "LibNumberClasses"));
    auto cls = reinterpret_cast<ClassFn>(dlsym(h, "LibClassDesc"));
    auto ver = reinterpret_cast<VersionFn>(dlsym(h, "LibVersion"));
    auto init = reinterpret_cast<InitFn>(dlsym(h, "LibInitialize"));
    // These three exports are required. LibDescription, LibInitialize and LibShutdown are optional
    // and are called when present.
    if (!num || !cls || !ver) {
        errors_.push_back(path + ": not a plug-in library (LibNumberClasses, LibClassDesc or LibVersion missing)");
        dlclose(h);
        return false;
    }
    LoadedPlugin p;
    p.path = path;
    p.handle = h;
    // Initialisation comes before the description, version and class calls, so the library can
    // prepare what they return. A zero result refuses the load.
    if (init && !init()) {
        errors_.push_back(path + ": LibInitialize failed");
        dlclose(h);
        return false;
    }
    if (desc) {
        const MCHAR* d = desc();
        p.description = d ? d : "";
    }
    p.version = ver();
    int n = num();
    for (int i = 0; i < n; ++i) {
        ClassDesc* cd = cls(i);
        if (!cd) continue;
        p.classes.push_back(cd);
        if (cd->SuperClassID() == GUP_CLASS_ID) {
            auto* g = static_cast<GUP*>(cd->Create(FALSE));
            if (!g) continue;
            // A utility that does not ask to be kept is deleted at once, but its library and
            // descriptors stay loaded.
            if (g->Start() == GUPRESULT_KEEP) p.utilities.push_back(g);
            else g->DeleteThis();
        }
    }
    plugins_.push_back(std::move(p));
    return true;
}

int PluginLoader::LoadFolder(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) {
        errors_.push_back(folder + ": cannot open the plug-in folder");
        return 0;
    }
    std::vector<std::string> files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The size test skips a file named just ".gup" and keeps the subtraction from wrapping.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gup") == 0) files.push_back(folder + "/" + name);
    }
    closedir(d);
    // readdir promises no order, so sorting makes the load order repeatable.
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const auto& f : files) loaded += LoadLibrary(f) ? 1 : 0;
    return loaded;
}

void PluginLoader::UnloadAll() {
    while (!plugins_.empty()) {
        LoadedPlugin& p = plugins_.back();
        // Utilities must be stopped and deleted before dlclose, because their code, destructors
        // included, lives in the library.
        for (auto it = p.utilities.rbegin(); it != p.utilities.rend(); ++it) {
            (*it)->Stop();
            (*it)->DeleteThis();
        }
        if (auto shut = reinterpret_cast<InitFn>(dlsym(p.handle, "LibShutdown"))) shut();
        dlclose(p.handle);
        plugins_.pop_back();
    }
}

std::string DefaultPluginFolder() {
    if (const char* env = std::getenv("TENDRILLA_PLUGIN_DIR")) return env;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "plugins";
    // readlink adds no terminator, which is why one byte of the buffer was held back.
    buf[n] = 0;
    std::string exe(buf);
    // For /opt/app/bin/host this gives /opt/app/bin, and the result is /opt/app/bin/../plugins.
    std::string dir = exe.substr(0, exe.find_last_of('/'));
    return dir + "/../plugins";
}
