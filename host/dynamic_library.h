#pragma once
// Loading shared libraries: dlopen on Linux, LoadLibrary on Windows. Paths are UTF-8.
#include <string>

namespace dynlib {

// Null on failure, with the system's reason in *error.
void* open(const std::string& path, std::string* error);
void* symbol(void* module, const char* name);
// True when the system unloaded it (or dropped one reference).
bool close(void* module);
// The folder of the running program, empty when it cannot be told.
std::string executableFolder();

} // namespace dynlib
