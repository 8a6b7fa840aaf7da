#pragma once
// Calls of a plug-in's published functions run one at a time. The thread that runs one may call
// again from inside it (a progress callback reading state); other threads wait until it ends.
// While the running call has handed control to the application (a callout: its progress
// listener, redraw listener, message box), requests that would change the scene or the plug-in's
// state are refused with a host error, because the call is still using them.
#include <string>
#include "max_types.h"

namespace call_lock {

// Held for the length of one published call; recursive on the running thread.
class CallScope {
public:
    explicit CallScope(std::string name);
#if defined(TENDRILLA_WIDE_MCHAR)
    explicit CallScope(const MSTR& name);
#endif
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// Around the host's calls into the application while a published call runs.
class Callout {
public:
    Callout();
    ~Callout();
    Callout(const Callout&) = delete;
    Callout& operator=(const Callout&) = delete;
};

// True when the calling thread runs a published call and is inside one of its callouts.
bool insideCallout();

// Throws MAXException "<what>: a build is running (<call>); ..." when insideCallout().
void refuseChangeInCallout(const std::string& what);
#if defined(TENDRILLA_WIDE_MCHAR)
void refuseChangeInCallout(const MSTR& what);
#endif

// Held by a host operation that changes the scene on a script's behalf: waits while another
// thread runs a call, and refuses (as above) inside a callout of this thread's call.
class SceneChange {
public:
    explicit SceneChange(const std::string& what);
    ~SceneChange();
    SceneChange(const SceneChange&) = delete;
    SceneChange& operator=(const SceneChange&) = delete;
};

} // namespace call_lock
