/* The process-attach and detach entry of the module, run by the dynamic loader when the library is
   mapped and unmapped. This file is linked after the plug-in's code, so attach runs after the
   library's C++ static objects are built and detach before they are destroyed, as on the host's
   platform. */
#define _GNU_SOURCE
#include <dlfcn.h>

int DllMain(void* hinstDLL, unsigned long fdwReason, void* lpvReserved);
void ReleaseModuleResources(void* module);

static void* module_base(void) {
    Dl_info info;
    if (dladdr((void*)&module_base, &info) && info.dli_fbase) return info.dli_fbase;
    return 0;
}

__attribute__((constructor)) static void attach(void) { DllMain(module_base(), 1, 0); }
__attribute__((destructor)) static void detach(void) {
    void* base = module_base();
    DllMain(base, 0, 0);
    ReleaseModuleResources(base);
}
