// The Windows system's own calls behind the host layer's module services. This file sees only the
// system's declarations, so the host's types are spelled out here as they are in win_ui.h.
#if defined(_WIN32)
#include <windows.h>

int LoadStringW(void* module, unsigned int id, wchar_t* buffer, int bufferMax) {
    if (!module || !buffer || bufferMax <= 0) return 0;
    return ::LoadStringW(static_cast<HINSTANCE>(module), id, buffer, bufferMax);
}

int DisableThreadLibraryCalls(void* module) {
    return ::DisableThreadLibraryCalls(static_cast<HMODULE>(module));
}
#endif
