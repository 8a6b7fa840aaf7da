#pragma once
// The plug-in shell: the global utility class, its class descriptor, the string table and the
// library exports the host reads at start-up.
#include "host/plugin_classes.h"
#include "plugin/plugin_export.h"
#include "host/win_ui.h"
#include "plugin/resource.h"

#define ZAMBER_IVY_CLASS_ID Class_ID(0x49bb4930, 0x33381a98)

// Looks a string of the module up into one shared 256-character buffer; null when the module
// handle is unknown or the string is missing. The text stays valid until the next lookup.
const MCHAR* GetString(UINT id);

// The module handle saved at process attach (null before).
HINSTANCE ModuleHandle();

constexpr ULONG DLL_PROCESS_DETACH = 0;
constexpr ULONG DLL_PROCESS_ATTACH = 1;
constexpr ULONG DLL_THREAD_ATTACH = 2;
constexpr ULONG DLL_THREAD_DETACH = 3;
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, ULONG fdwReason, void* lpvReserved);
#if !defined(_WIN32)
// Called by the module's unload entry after DllMain: drops the string table from the host.
extern "C" void ReleaseModuleResources(HINSTANCE module);
#endif

class zamber_Ivy : public GUP {
public:
    DWORD Start() override { return GUPRESULT_KEEP; }
    void Stop() override {}
};

class zamber_IvyClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL loading = FALSE) override;
    const MCHAR* ClassName() override { return GetString(IDS_CLASS_NAME); }
    SClass_ID SuperClassID() override { return GUP_CLASS_ID; }
    Class_ID ClassID() override { return ZAMBER_IVY_CLASS_ID; }
    const MCHAR* Category() override { return GetString(IDS_CATEGORY); }
    const MCHAR* InternalName() override { return _M("zamber_IvyUtil"); }
    HINSTANCE HInstance() override { return ModuleHandle(); }
};

ClassDesc2* GetZamberIvyDesc();

extern "C" {
TENDRILLA_EXPORT const MCHAR* TENDRILLA_CALL LibDescription();
TENDRILLA_EXPORT int TENDRILLA_CALL LibNumberClasses();
TENDRILLA_EXPORT ClassDesc* TENDRILLA_CALL LibClassDesc(int i);
TENDRILLA_EXPORT ULONG TENDRILLA_CALL LibVersion();
TENDRILLA_EXPORT int TENDRILLA_CALL LibInitialize();
TENDRILLA_EXPORT int TENDRILLA_CALL LibShutdown();
}

// The version word of the host SDK this build targets.
ULONG HostSdkVersion(int hostYear);
