/*
 * Keeps one process-wide list of callbacks, each tied to a parameter and a code, and calls those
 * whose code matches a broadcast. The register, unregister and broadcast functions share that
 * list, and callbacks run in the order they were registered.
 */
#include "notify.h"
#include <algorithm>
#include <vector>

namespace {
struct Listener {
    NOTIFYPROC proc;
    void* param;
    int code;
    bool operator==(const Listener& o) const { return proc == o.proc && param == o.param && code == o.code; }
};
std::vector<Listener>& listeners() {
    static auto* l = new std::vector<Listener>; // outlives listeners leaving at exit
    return *l;
}
} // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code) {
    auto& l = listeners();
    Listener e{proc, param, code};
    // An identical triple is stored once, so a single unregister removes it however often it was
    // registered.
    if (std::find(l.begin(), l.end(), e) == l.end()) l.push_back(e);
    return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
    auto& l = listeners();
    auto it = std::find(l.begin(), l.end(), Listener{proc, param, code});
    if (it == l.end()) return 0;
    l.erase(it);
    return 1;
}

void BroadcastNotification(int code, void* callParam) {
    // A copy, so that listeners may unregister while being told.
    std::vector<Listener> now = listeners();
    NotifyInfo info{code, callParam};
    for (const auto& e : now) {
        auto& l = listeners();
        // Searching the live list again skips a listener that an earlier callback removed.
        if (e.code == code && std::find(l.begin(), l.end(), e) != l.end()) e.proc(e.param, &info);
    }
}
