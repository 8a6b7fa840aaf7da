/*
 * Keeps everything written in one text buffer and forwards each write to an optional sink. The
 * state is file-level and guarded by one mutex, so every ScriptOutput object shares it.
 */
#include "script_output.h"
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include "mstr.h"

namespace {
std::mutex g_mutex;
std::string g_text;
std::function<void(const std::string&)> g_sink;
} // namespace

void ScriptOutput::write(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_text += text;
        // The sink is copied under the lock and called after its release, because a sink that
        // itself writes or reads the text would otherwise deadlock on this non-recursive mutex.
        sink = g_sink;
    }
    if (sink) sink(text);
}

#if defined(TENDRILLA_WIDE_MCHAR)
void ScriptOutput::write(const MSTR& text) { write(ToUtf8(text)); }
#endif

void ScriptOutput::printf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Output is cut to fit the buffer: at most 1023 characters plus the terminator.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    write(buf);
}

std::string ScriptOutput::text() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_text;
}

void ScriptOutput::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.clear();
}

void ScriptOutput::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

ScriptOutput& script_output() {
    static auto* out = new ScriptOutput;
    return *out;
}
