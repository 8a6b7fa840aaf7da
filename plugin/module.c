/* The process-attach and detach entry of the module: the loader of this platform runs these
   after the library's static objects are built and before they are destroyed. */
#define _GNU_SOURCE
#include <dlfcn.h>

int DllMain(void* hinstDLL, unsigned long fdwReason, void* lpvReserved);

static void* module_base(void) {
    Dl_info info;
    if (dladdr((void*)&module_base, &info) && info.dli_fbase) return info.dli_fbase;
    return 0;
}

__attribute__((constructor(65535))) static void attach(void) { DllMain(module_base(), 1, 0); }
__attribute__((destructor(65535))) static void detach(void) { DllMain(module_base(), 0, 0); }
