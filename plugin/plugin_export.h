#pragma once
// Marks what the module exports to the host's loader: everything else stays hidden (the build
// sets hidden visibility on ELF), and a Windows DLL exports only what it names.
#if defined(_WIN32)
#define TENDRILLA_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define TENDRILLA_EXPORT __attribute__((visibility("default")))
#else
#define TENDRILLA_EXPORT
#endif

// The host calls its library entries with the C calling convention (on x64 the one convention).
#if defined(_WIN32)
#define TENDRILLA_CALL __cdecl
#else
#define TENDRILLA_CALL
#endif
