/*
 * Gives the two platforms' library loaders one set of functions with opaque void* handles. The
 * Windows half converts between UTF-8 and UTF-16 at each call that takes or returns a path, and
 * turns the thread's last error code into text; the other half passes strings straight to the dl
 * functions. No state is kept here, so the caller holds the handle from open, passes it to symbol,
 * and ends with close.
 */
#include "dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#include <vector>

namespace {
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    // The first call only measures. An explicit length is passed, so n counts no terminator.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::string narrow(const wchar_t* w, int n) {
    int len = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, n, &s[0], len, nullptr, nullptr);
    return s;
}

std::string lastError() {
    // Read the code first, since later system calls may overwrite it.
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // argument, so LocalFree must release it. IGNORE_INSERTS leaves %1 marks alone, as no
    // arguments are supplied.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string r = n && text ? narrow(text, static_cast<int>(n)) : std::string();
    if (text) LocalFree(text);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) r.pop_back();
    return "error " + std::to_string(code) + (r.empty() ? std::string() : ": " + r);
}
} // namespace

namespace dynlib {

void* open(const std::string& path, std::string* error) {
    // The library's own folder, then the program's (where the host's DLLs and the run time are),
    // then the system's: a plug-in folder apart from the program still finds what it imports.
    // That search wants a full path.
    std::wstring given = wide(path);
    std::vector<wchar_t> full(32768);
    DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A result of 0 or one not below the buffer size means failure, and the path stays as given.
    if (n > 0 && n < full.size()) given.assign(full.data(), n);
    // No "insert the disk" boxes for a missing or broken file: the caller reports it.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE h = LoadLibraryExW(given.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Fetched before the error mode is restored, so that call cannot disturb the code.
    if (!h && error) *error = lastError();
    SetErrorMode(old);
    return h;
}

void* symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool close(void* module) { return FreeLibrary(static_cast<HMODULE>(module)) != 0; }

std::string executableFolder() {
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A full buffer means a truncated path, so no folder is reported instead of a wrong one.
    if (n == 0 || n >= buf.size()) return std::string();
    std::string exe = narrow(buf.data(), static_cast<int>(n));
    size_t cut = exe.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : exe.substr(0, cut);
}

} // namespace dynlib

#else
#include <dlfcn.h>
#include <unistd.h>
#include <climits>

namespace dynlib {

void* open(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the library's symbols from satisfying libraries loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* e = dlerror();
        *error = e ? e : "cannot load";
    }
    return h;
}

void* symbol(void* module, const char* name) { return dlsym(module, name); }

bool close(void* module) { return dlclose(module) == 0; }

std::string executableFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    std::string exe(buf);
    return exe.substr(0, exe.find_last_of('/'));
}

} // namespace dynlib
#endif
