/*
 * Reads named settings from the process environment; empty names yield null.
 */
#include "host_settings.h"
#include <cstdlib>

const char* GetHostSetting(const char* name) {
    if (!name || !*name) return nullptr;
    return std::getenv(name);
}
