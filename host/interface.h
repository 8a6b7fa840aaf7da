#pragma once
// The host's core interface: time, the scene's nodes, redraws, viewport display callbacks, the
// progress bar and the main window. One per process (GetCOREInterface()).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "inode.h"
#include "max_types.h"
#include "tab.h"
#include "win_ui.h"

class ViewportDisplayCallback;
class ViewExp;
class ReferenceTarget;

using INodeTab = Tab<INode*>;

constexpr DWORD REDRAW_BEGIN = 1 << 0;
constexpr DWORD REDRAW_INTERACTIVE = 1 << 1;
constexpr DWORD REDRAW_END = 1 << 2;
constexpr DWORD REDRAW_NORMAL = 1 << 3;

enum CloneType { NODE_COPY, NODE_INSTANCE, NODE_REFERENCE, NODE_NONE };

using LPVOID = void*;
using DWORD_FN = DWORD (*)(LPVOID);
using LPTHREAD_START_ROUTINE = DWORD_FN;

// What the application sees of the progress bar.
struct ProgressEvent {
    enum Kind { Start, Update, End } kind;
    std::string title;
    int percent;
};

class Interface {
public:
    Interface();
    ~Interface();

    // Time, in ticks (4800 per second, 160 per frame at 30 frames per second).
    TimeValue GetTime() const { return time_; }
    void SetTime(TimeValue t, BOOL redraw = TRUE);
    int GetTicksPerFrame() const { return 160; }
    // Animate mode: while on (and not suspended), setting a node transform makes a key.
    void SetAnimateButtonState(BOOL on) { animate_ = on != 0; }
    BOOL GetAnimateButtonState() const { return animate_; }
    BOOL IsAnimating() const { return animate_ && animateSuspend_ == 0; }
    void SuspendAnimate() { ++animateSuspend_; }
    void ResumeAnimate() { if (animateSuspend_ > 0) --animateSuspend_; }

    // Nodes. The scene owns them; a node keeps its handle for life, handles are never reused.
    INode* CreateObjectNode(Object* obj);
#if defined(TENDRILLA_WIDE_MCHAR)
    void MakeNameUnique(MSTR& name);
#endif
    void MakeNameUnique(std::string& name);
    INode* GetINodeByName(const MCHAR* name);
    INode* GetINodeByHandle(ULONG handle);
    std::vector<INode*> GetSceneNodes() const; // in creation order
    int GetSceneNodeCount() const { return static_cast<int>(nodes_.size()); }
    bool CloneNodes(INodeTab& nodes, const Point3& offset, bool expandHierarchies = true,
                    CloneType cloneType = NODE_COPY, INodeTab* resultSource = nullptr,
                    INodeTab* resultTarget = nullptr);
    void DeleteNode(INode* node, BOOL redraw = TRUE, BOOL overrideSlaves = FALSE);
    // An empty scene at time 0.
    void ResetScene();
    Object* CreateInstance(SClass_ID superID, Class_ID classID);

    // Materials made through the host live as long as the scene.
    Mtl* AdoptMaterial(Mtl* m);

    // Redraws. Every request is counted; views are rendered unless scene redraw is disabled.
    void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL, ReferenceTarget* change = nullptr);
    void ForceCompleteRedraw(BOOL doDisabled = TRUE);
    void DisableSceneRedraw() { ++redrawDisabled_; }
    void EnableSceneRedraw() { if (redrawDisabled_ > 0) --redrawDisabled_; }
    bool IsSceneRedrawDisabled() const { return redrawDisabled_ > 0; }
    int RedrawViewsCount() const { return redrawViewsCount_; }
    int CompleteRedrawCount() const { return completeRedrawCount_; }

    // Viewport display callbacks, drawn before or after the scene in every view.
    void RegisterViewportDisplayCallback(BOOL preScene, ViewportDisplayCallback* cb);
    void UnRegisterViewportDisplayCallback(BOOL preScene, ViewportDisplayCallback* cb);
    void NotifyViewportDisplayCallbackChanged(BOOL, ViewportDisplayCallback*) {}
    std::vector<ViewportDisplayCallback*> ViewportDisplayCallbacks(BOOL preScene) const;

    // Views: the application and tests make them; redraws render every live one.
    ViewExp* CreateView(int width, int height);
    void DestroyView(ViewExp* view);
    int NumViews() const { return static_cast<int>(views_.size()); }
    ViewExp* GetView(int i) const;
    ViewExp& GetActiveViewExp();
    // Called after every rendered redraw (the application writes animation frames from it).
    void SetRedrawListener(std::function<void()> fn) { redrawListener_ = std::move(fn); }

    // The progress bar, with the user's cancel request. ProgressStart clears the request: it
    // belongs to the operation that was running when it was made.
    bool ProgressStart(const MCHAR* title, BOOL dispBar, LPTHREAD_START_ROUTINE fn, LPVOID arg);
    void ProgressUpdate(int pct, BOOL showPct = TRUE, const MCHAR* title = nullptr);
    void ProgressEnd();
    BOOL GetCancel() const { return cancel_; }
    void SetCancel(BOOL sw) { cancel_ = sw != 0; }
    bool ProgressActive() const { return progressActive_; }
    int ProgressPercent() const { return progressPercent_; }
    const std::string& ProgressTitle() const { return progressTitle_; }
    void SetProgressListener(std::function<void(const ProgressEvent&)> fn) { progressListener_ = std::move(fn); }

    HWND GetMAXHWnd() const { return const_cast<int*>(&mainWindow_); }

private:
    friend class INode; // reports renames to the name index

    void RenderViews(bool complete);
    // The names in use, so that MakeNameUnique costs no scan of the scene: every node's name as
    // last indexed, how many nodes carry each name, and per numbered stem the numbers in use.
    // A node's name is indexed while the node is in the scene, under the name it has: a rename
    // moves it from the old name to the new one.
    void IndexName(INode* node);
    void UnindexName(INode* node);
    void UnindexName(const std::string& name);
    void NodeRenamed(INode* node, const std::string& old);
    std::unordered_map<std::string, int> nameUses_;
    std::unordered_map<std::string, std::map<long, int>> stemNumbers_;

    TimeValue time_ = 0;
    bool animate_ = false;
    int animateSuspend_ = 0;
    ULONG nextHandle_ = 1;
    std::map<ULONG, std::unique_ptr<INode>> nodes_; // by handle, which is creation order
    std::vector<std::unique_ptr<Mtl>> materials_;
    int redrawDisabled_ = 0;
    int redrawViewsCount_ = 0;
    int completeRedrawCount_ = 0;
    std::vector<ViewportDisplayCallback*> preCallbacks_, postCallbacks_;
    std::vector<std::unique_ptr<ViewExp>> views_;
    std::function<void()> redrawListener_;
    bool progressActive_ = false;
    int progressPercent_ = 0;
    std::string progressTitle_;
    bool cancel_ = false;
    std::function<void(const ProgressEvent&)> progressListener_;
    int mainWindow_ = 0;
};

Interface* GetCOREInterface();

// Suspends the host's global modes for a while (animate mode among them, so setting a node
// transform makes no key); Resume, or the destructor, restores them.
class SuspendAll {
public:
    SuspendAll(BOOL holdSuspend = FALSE, BOOL macroRecorder = FALSE, BOOL animate = FALSE, BOOL setKeyMode = FALSE,
               BOOL autoKey = FALSE, BOOL refMessages = FALSE, BOOL autoBackup = FALSE, BOOL saveRequired = FALSE);
    ~SuspendAll();
    void Suspend();
    void Resume();
    bool IsSuspended() const { return suspended_; }
    BOOL switches[8];

private:
    bool suspended_ = false;
};
