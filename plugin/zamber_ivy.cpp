#include "plugin/zamber_ivy.h"
#include <new>

namespace {
HINSTANCE g_module = nullptr;
MCHAR g_buffer[256];

const char* stringTable(UINT id) {
    switch (id) {
    case IDS_LIBDESCRIPTION:
        return "Tendrilla";
    case IDS_CATEGORY:
        return "Zamber";
    case IDS_CLASS_NAME:
        return "zamber_IvyUtil";
    default:
        return nullptr;
    }
}
} // namespace

HINSTANCE ModuleHandle() {
    return g_module;
}

const MCHAR* GetString(UINT id) {
    if (!g_module) return nullptr;
    return LoadStringW(g_module, id, g_buffer, sizeof g_buffer / sizeof g_buffer[0]) > 0 ? g_buffer : nullptr;
}

// Stands in for the host's request to use its language pack for this module: the module's
// strings become available under its handle.
static void UseLanguagePackLocale(HINSTANCE module) {
    RegisterModuleStrings(module, stringTable);
}

// This platform sends a library no thread attach or detach notifications, so there is nothing to
// turn off; kept so that the attach sequence reads as it does on the host.
static BOOL DisableThreadLibraryCalls(HINSTANCE) {
    return TRUE;
}

extern "C" BOOL DllMain(HINSTANCE hinstDLL, ULONG fdwReason, void*) {
    if (fdwReason == DLL_PROCESS_ATTACH) {
        UseLanguagePackLocale(hinstDLL);
        g_module = hinstDLL;
        DisableThreadLibraryCalls(hinstDLL);
    }
    return TRUE;
}

// The module's resources go with its code when the library is unmapped.
extern "C" void ReleaseModuleResources(HINSTANCE module) {
    UnRegisterModuleStrings(module);
}

void* zamber_IvyClassDesc::Create(BOOL) {
    return new (std::nothrow) zamber_Ivy;
}

ClassDesc2* GetZamberIvyDesc() {
    static zamber_IvyClassDesc desc; // made on first request, thread-safely
    return &desc;
}

ULONG HostSdkVersion(int hostYear) {
    switch (hostYear) {
    case 2018:
        return MakeVersionWord(20000, 50, 0);
    case 2020:
        return MakeVersionWord(22000, 55, 0);
    default:
        return MakeVersionWord(23000, 57, 0);
    }
}

extern "C" {
const MCHAR* LibDescription() {
    return GetString(IDS_LIBDESCRIPTION);
}
int LibNumberClasses() {
    return 1;
}
ClassDesc* LibClassDesc(int i) {
    return i == 0 ? GetZamberIvyDesc() : nullptr;
}
ULONG LibVersion() {
    return HostSdkVersion(TENDRILLA_HOST_VERSION);
}
int LibInitialize() {
    return 1;
}
int LibShutdown() {
    return 1;
}
}
