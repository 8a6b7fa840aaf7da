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

// Where the child puts its answer: memory shared with the caller (no copy through a pipe).
class SandboxOutput {
public:
    // The area for the answer, n bytes; called at most once. Throws std::bad_alloc past the limit.
    virtual char* allocate(std::size_t n) = 0;

protected:
    ~SandboxOutput() = default;
};

// The child's answer as the caller sees it, mapped read-only until this goes.
class SandboxResult {
public:
    SandboxResult() = default;
    SandboxResult(const char* data, std::size_t size) : data_(data), size_(size) {}
    SandboxResult(SandboxResult&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
    SandboxResult& operator=(SandboxResult&&) = delete;
    ~SandboxResult();
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Runs work in a child process and returns the bytes it put out. Throws AppError with
// "<subject>: <reason>" when the work threw (AppError: its message; bad_alloc: out of memory), was
// killed by a signal, ran out of time or asked for more output than the limit. The child writes
// no files but its answer.
SandboxResult runSandboxed(const std::function<void(SandboxOutput&)>& work, const SandboxLimits& limits,
                           const std::string& subject);
