#pragma once
// Plug-in classes: the class descriptor a library hands to the host, and the global utility kind.
#include "class_id.h"
#include "fp.h"
#include "max_types.h"
#include "win_ui.h"

class Interface;
using DWORD_PTR = std::uintptr_t;

class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
};

class ClassDesc2 : public ClassDesc {};

// A global utility plug-in: created once at start-up; Start says whether to keep it loaded.
constexpr DWORD GUPRESULT_KEEP = 0x00;
constexpr DWORD GUPRESULT_NOKEEP = 0x01;
constexpr DWORD GUPRESULT_ABORT = 0x03;

class GUP : public InterfaceServer {
public:
    ~GUP() override = default;
    HINSTANCE MaxInst() { return nullptr; }
    HWND MaxWnd();
    const MCHAR* DllDir() { return _M(""); }
    Interface* Max();
    virtual DWORD Start() = 0;
    virtual void Stop() = 0;
    virtual DWORD_PTR Control(DWORD) { return 0; }
    virtual void DeleteThis() { delete this; }
    // Save and Load report success without touching any stream.
    virtual int Save(void*) { return 1; }
    virtual int Load(void*) { return 1; }
};

// The version word a library reports: (release << 16) | (API << 8) | SDK revision.
constexpr ULONG MakeVersionWord(ULONG release, ULONG api, ULONG rev) { return (release << 16) | (api << 8) | rev; }
