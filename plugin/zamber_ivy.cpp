#include "plugin/zamber_ivy.h"
#include <new>

namespace {
HINSTANCE g_module = nullptr;
MCHAR g_buffer[256];
} // namespace

HINSTANCE ModuleHandle() {
    return g_module;
}

const MCHAR* GetString(UINT id) {
    if (!g_module) return nullptr;
    return LoadStringW(g_module, id, g_buffer, sizeof g_buffer / sizeof g_buffer[0]) > 0 ? g_buffer : nullptr;
}

#if defined(_WIN32)
// The strings are the module's own resources (zamber_ivy.rc); the replacement host has no
// language packs to switch to.
static void UseLanguagePackLocale(HINSTANCE) {}
#else
namespace {
const char* stringTable(UINT id) {
    switch (id) {
    case IDS_LIBDESCRIPTION:
        return IDS_LIBDESCRIPTION_TEXT;
    case IDS_CATEGORY:
        return IDS_CATEGORY_TEXT;
    case IDS_CLASS_NAME:
        return IDS_CLASS_NAME_TEXT;
    default:
        return nullptr;
    }
}
} // namespace

// Stands in for the host's request to use its language pack for this module: libraries here
// carry no resources, so the module's strings become available under its handle.
static void UseLanguagePackLocale(HINSTANCE module) {
    RegisterModuleStrings(module, stringTable);
}

// The module's resources go with its code when the library is unmapped.
extern "C" void ReleaseModuleResources(HINSTANCE module) {
    UnRegisterModuleStrings(module);
}
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, ULONG fdwReason, void*) {
    if (fdwReason == DLL_PROCESS_ATTACH) {
        UseLanguagePackLocale(hinstDLL);
        g_module = hinstDLL;
        DisableThreadLibraryCalls(hinstDLL);
    }
    return TRUE;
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
const MCHAR* TENDRILLA_CALL LibDescription() {
    return GetString(IDS_LIBDESCRIPTION);
}
int TENDRILLA_CALL LibNumberClasses() {
    return 1;
}
ClassDesc* TENDRILLA_CALL LibClassDesc(int i) {
    return i == 0 ? GetZamberIvyDesc() : nullptr;
}
ULONG TENDRILLA_CALL LibVersion() {
    return HostSdkVersion(TENDRILLA_HOST_VERSION);
}
int TENDRILLA_CALL LibInitialize() {
    return 1;
}
int TENDRILLA_CALL LibShutdown() {
    return 1;
}
}
