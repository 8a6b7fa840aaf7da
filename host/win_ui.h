#pragma once
// The few Windows user-interface calls the plug-in makes: the cursor, a message box and the
// string resources of a module. The application decides how the cursor and the box appear (or
// answers for them). On Windows the string resources are the module's own, read by the system.
#include <functional>
#include <string>
#include "max_types.h"

using HWND = void*;
using HINSTANCE = void*;
using HCURSOR = const void*;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;

// The calling convention of the system's callbacks (a library's DllMain).
#ifndef WINAPI
#if defined(_WIN32)
#define WINAPI __stdcall
#else
#define WINAPI
#endif
#endif

// System cursors by resource number.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(i)))
constexpr int IDC_ARROW_ID = 32512;
constexpr int IDC_WAIT_ID = 32514;
#define IDC_ARROW MAKEINTRESOURCEW(IDC_ARROW_ID)
#define IDC_WAIT MAKEINTRESOURCEW(IDC_WAIT_ID)

HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name);
// Shows a cursor and returns the one shown before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The system cursor number of a cursor handle (0 for none); the application shows it.
int CursorId(HCURSOR cursor);

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Asks the user. The answer comes from the installed responder; with none, a question with Yes
// and No is answered Yes (non-interactive runs) and any other box OK.
int MessageBoxW(HWND owner, const MSTR& text, const MSTR& caption, UINT type);
// What was asked, in UTF-8.
struct MessageBoxCall {
    std::string text, caption;
    UINT type;
};
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxResponder(MessageBoxResponder r);
int MessageBoxCount();
MessageBoxCall LastMessageBox();

// String resources: lookups copy the text into the caller's buffer. Returns the number of
// characters copied, 0 when the module or the string is unknown.
int LoadStringW(HINSTANCE module, UINT id, MCHAR* buffer, int bufferMax);
#if !defined(_WIN32)
// This platform's libraries carry no resources: a module registers its table at attach instead.
using StringTable = std::function<const char*(UINT id)>;
void RegisterModuleStrings(HINSTANCE module, StringTable table);
void UnRegisterModuleStrings(HINSTANCE module);
#endif

// Turns off a library's thread attach and detach notifications. Libraries here get none, so
// there is nothing to turn off outside Windows.
BOOL DisableThreadLibraryCalls(HINSTANCE module);
