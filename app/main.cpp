#include <cstdio>
#include <cstring>
#include <string>
#include "describe.h"
#include "fp.h"
#include "plugin_loader.h"

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "describe";
    PluginLoader loader;
    loader.LoadFolder(DefaultPluginFolder());
    for (const auto& e : loader.errors()) std::fprintf(stderr, "tendrilla: %s\n", e.c_str());
    FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy");
    if (!ivy) {
        std::fprintf(stderr, "tendrilla: the ZB_Ivy interface is not registered (plug-in folder %s)\n",
                     DefaultPluginFolder().c_str());
        return 1;
    }
    if (cmd == "describe") {
        std::fputs(describeInterface(ivy->GetDesc()).c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "tendrilla: unknown command '%s' (try: describe)\n", cmd.c_str());
    return 2;
}
