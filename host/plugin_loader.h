#pragma once
// The host's plug-in loader: loads every .gup of its plug-in folders with dlopen, reads the
// library exports, makes each class descriptor and starts the global utility objects. Unloads in
// reverse order.
#include <string>
#include <vector>
#include "plugin_classes.h"

struct LoadedPlugin {
    std::string path;
    void* handle = nullptr;
    std::string description;
    ULONG version = 0;
    std::vector<ClassDesc*> classes;
    std::vector<GUP*> utilities;
};

class PluginLoader {
public:
    ~PluginLoader() { UnloadAll(); }
    // Loads every .gup in the folder (sorted by name). Returns the number loaded; errors are
    // collected in errors().
    int LoadFolder(const std::string& folder);
    bool LoadLibrary(const std::string& path);
    void UnloadAll();
    const std::vector<LoadedPlugin>& plugins() const { return plugins_; }
    const std::vector<std::string>& errors() const { return errors_; }

private:
    std::vector<LoadedPlugin> plugins_;
    std::vector<std::string> errors_;
};

// The folder the running program's plug-ins live in: $TENDRILLA_PLUGIN_DIR, else ../plugins next
// to the executable.
std::string DefaultPluginFolder();
