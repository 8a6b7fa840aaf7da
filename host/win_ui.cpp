/*
 * Keeps the cursor, message box and module string state of the process behind one mutex. Message
 * boxes are recorded and then answered by an installed responder or by a default, and string
 * lookups go through the table a module registered. Responders and tables are copied under the
 * lock and called after it is released, since they may call back into these functions and the
 * mutex is not recursive.
 */
#include "win_ui.h"
#include "call_lock.h"
#include <cstring>
#include <map>
#include <mutex>
#include "mstr.h"

namespace {
std::mutex g_mutex;
HCURSOR g_cursor = IDC_ARROW;
MessageBoxResponder g_responder;
int g_box_count = 0;
MessageBoxCall g_last_box;
#if !defined(_WIN32)
std::map<HINSTANCE, StringTable>& tables() {
    // Lives past every static destructor: modules unregister as they unload at exit.
    static auto* t = new std::map<HINSTANCE, StringTable>;
    return *t;
}
#endif
} // namespace

// A cursor handle is the resource name pointer itself, so CursorId can turn it back into a number:
// IDC_WAIT gives 32514.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) { return name; }

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> lock(g_mutex);
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cursor;
}

int CursorId(HCURSOR cursor) { return static_cast<int>(reinterpret_cast<uintptr_t>(cursor)); }

int MessageBoxW(HWND, const MSTR& text, const MSTR& caption, UINT type) {
    MessageBoxCall call{ToUtf8(text), ToUtf8(caption), type};
    MessageBoxResponder r;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_box_count;
        // Recorded before the responder runs, so a responder that asks for LastMessageBox or the
        // count already sees this call.
        g_last_box = call;
        r = g_responder;
    }
    if (r) {
        call_lock::Callout out;
        return r(call);
    }
    // The low four bits hold the button set and the icon lies above them: MB_YESNO with
    // MB_ICONQUESTION is 0x24, which masks to 4 and answers IDYES.
    return (type & 0xf) == MB_YESNO ? IDYES : IDOK;
}

void SetMessageBoxResponder(MessageBoxResponder r) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_responder = std::move(r);
}

int MessageBoxCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_box_count;
}

MessageBoxCall LastMessageBox() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_last_box;
}

#if !defined(_WIN32)
BOOL DisableThreadLibraryCalls(HINSTANCE) { return TRUE; }

void RegisterModuleStrings(HINSTANCE module, StringTable table) {
    std::lock_guard<std::mutex> lock(g_mutex);
    tables()[module] = std::move(table);
}

void UnRegisterModuleStrings(HINSTANCE module) {
    std::lock_guard<std::mutex> lock(g_mutex);
    tables().erase(module);
}

int LoadStringW(HINSTANCE module, UINT id, MCHAR* buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) return 0;
    StringTable t;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = tables().find(module);
        if (module == nullptr || it == tables().end()) return 0;
        t = it->second;
    }
    const char* s = t ? t(id) : nullptr;
    if (!s) return 0;
    size_t n = std::strlen(s);
    // Leaves room for the terminator: with bufferMax 8, a text of 10 is cut to 7 and 7 is
    // returned.
    if (n > static_cast<size_t>(bufferMax - 1)) n = static_cast<size_t>(bufferMax - 1);
    std::memcpy(buffer, s, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}
#endif
