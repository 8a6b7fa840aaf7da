// Loads plug-in modules the way the host does and reports what it found, one fact a line. It links
// only the host, never the plug-in's code, so the module it loads is the only copy in the process.
#include "host/fp.h"
#include "host/max_exceptions.h"
#include "host/plugin_loader.h"
#include "host/script_engine.h"
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plugin_probe FILE.gup|FOLDER\n");
        return 2;
    }
    std::printf("ZB_Ivy before: %s\n", GetCOREInterfaceByName("ZB_Ivy") ? "present" : "absent");
    PluginLoader loader;
    std::string target = argv[1];
    bool folder = target.size() < 4 || target.compare(target.size() - 4, 4, ".gup") != 0;
    int loaded = folder ? loader.LoadFolder(target) : (loader.LoadLibrary(target) ? 1 : 0);
    for (const auto& e : loader.errors())
        std::printf("error %s\n", e.c_str());
    std::printf("loaded %d\n", loaded);
    for (const LoadedPlugin& p : loader.plugins()) {
        std::printf("version 0x%08lX\n", static_cast<unsigned long>(p.version));
        std::printf("description %s\n", p.description.c_str());
        std::printf("classes %zu utilities %zu\n", p.classes.size(), p.utilities.size());
        for (ClassDesc* cd : p.classes) {
            // The module's strings share one buffer: take a copy of each before the next lookup.
            auto text = [](const MCHAR* s) { return std::string(s ? s : "(null)"); };
            std::string name = text(cd->ClassName());
            std::string category = text(cd->Category());
            std::string internal = text(cd->InternalName());
            std::printf("class %s internal %s super 0x%lX id 0x%08lX 0x%08lX category %s\n", name.c_str(),
                        internal.c_str(), static_cast<unsigned long>(cd->SuperClassID()),
                        static_cast<unsigned long>(cd->ClassID().PartA()),
                        static_cast<unsigned long>(cd->ClassID().PartB()), category.c_str());
        }
    }
    FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy");
    std::printf("ZB_Ivy after load: %s\n", ivy ? "present" : "absent");
    if (ivy) {
        try {
            FPValue v = script::call(ivy, "getVersion", {});
            std::printf("getVersion %g\n", static_cast<double>(v.f));
        } catch (const MAXException& e) {
            std::printf("getVersion failed: %s\n", e.message.c_str());
        }
    }
    loader.UnloadAll();
    std::printf("ZB_Ivy after unload: %s\n", GetCOREInterfaceByName("ZB_Ivy") ? "present" : "absent");
    return loaded > 0 ? 0 : 1;
}
