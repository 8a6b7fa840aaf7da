#include "plugin_host.h"
#include "app_error.h"

// Looks the interface up before loading, so the folder is left alone if it is already registered;
// on failure the loader's first error gives the reason.
FPInterface* loadIvyPlugin(PluginLoader& loader, const std::string& folder) {
    if (FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy")) return ivy;
    loader.LoadFolder(folder);
    if (FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy")) return ivy;
    std::string why = loader.errors().empty() ? "no plug-in registered it" : loader.errors().front();
    throw AppError("the ZB_Ivy interface is not available (plug-in folder '" + folder + "'): " + why);
}
