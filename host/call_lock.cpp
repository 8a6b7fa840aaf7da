/*
 * Serialises work through one process-wide recursive lock made of a mutex, a condition variable,
 * an owner id and a depth count. The mutex covers just the bookkeeping, so a call's own work runs
 * without it while other threads sleep on the condition. Ownership and a per-thread callout count
 * together decide whether a scene change is refused instead of queued.
 */
#include "call_lock.h"
#include <condition_variable>
#include <mutex>
#include <thread>
#include "max_exceptions.h"

namespace call_lock {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable free;
    std::thread::id owner;
    int depth = 0;
    std::string running; // the outermost call
};

// Plug-ins may still call in while they unload at exit: made once, never destroyed.
State& state() {
    static State* s = new State;
    return *s;
}

thread_local int t_callouts = 0;

void acquire(const std::string* name) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const std::thread::id me = std::this_thread::get_id();
    // Re-entry by the owner only deepens the count: at depth 2 one release leaves 1, and waiters
    // stay blocked.
    if (s.depth > 0 && s.owner == me) {
        ++s.depth;
        return;
    }
    s.free.wait(lock, [&s] { return s.depth == 0; });
    s.owner = me;
    s.depth = 1;
    // SceneChange passes null, so the name stays empty and a refusal says "a plug-in call".
    s.running = name ? *name : std::string();
}

void release() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.depth > 0) return;
    s.owner = std::thread::id();
    s.running.clear();
    s.free.notify_all();
}

std::string runningCall() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running;
}

} // namespace

CallScope::CallScope(std::string name) { acquire(&name); }
#if defined(TENDRILLA_WIDE_MCHAR)
CallScope::CallScope(const MSTR& name) : CallScope(ToUtf8(name)) {}
void refuseChangeInCallout(const MSTR& what) { refuseChangeInCallout(ToUtf8(what)); }
#endif
CallScope::~CallScope() { release(); }

Callout::Callout() { ++t_callouts; }
Callout::~Callout() { --t_callouts; }

bool insideCallout() {
    if (t_callouts == 0) return false;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.depth > 0 && s.owner == std::this_thread::get_id();
}

void refuseChangeInCallout(const std::string& what) {
    if (!insideCallout()) return;
    const std::string call = runningCall();
    throw MAXException(what + ": a build is running (" + (call.empty() ? std::string("a plug-in call") : call) +
                       "); try again after it ends");
}

SceneChange::SceneChange(const std::string& what) {
    // Must precede acquire: inside a callout this thread already owns the lock, so acquire would
    // simply nest and let the change through.
    refuseChangeInCallout(what);
    acquire(nullptr);
}
SceneChange::~SceneChange() { release(); }

} // namespace call_lock
