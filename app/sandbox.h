#pragma once
// Work on untrusted input, done in a forked child process under limits: whatever the input does to
// the code that reads it (crash, endless loop, all memory), the calling process survives and gets
// one clear error. The child sends back plain bytes; the caller validates them.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct SandboxLimits {
    std::size_t memoryBytes = 0; // address space the child may add to what it inherits; 0: no limit
    unsigned cpuSeconds = 120;
    unsigned wallSeconds = 180;
    std::size_t outputBytes = std::size_t(1) << 32; // the most the child may send back
};

// The limits for reading a scene file: memory and output by the memory budget, time by
// TENDRILLA_IMPORT_TIME_LIMIT (seconds) when set. Throws AppError for a budget that cannot be read.
SandboxLimits importLimits();

// Runs work in a child process and returns the bytes it produced. Throws AppError with
// "<subject>: <reason>" when the work threw (AppError: its message; bad_alloc: out of memory), was
// killed by a signal, ran out of time or sent more than the limit. The child writes no files.
std::vector<char> runSandboxed(const std::function<std::vector<char>()>& work, const SandboxLimits& limits,
                               const std::string& subject);
