#include "script/ivy_session.h"
#include <algorithm>
#include "host/interface.h"
#include "host/notify.h"

namespace {

// Handles to nodes that someone deletes from the scene are cleared, so that no operation ever
// reaches a node through a stale handle. The captured surface is the model's own copy and does
// not depend on the climb node.
void onNodeDeleted(void* param, NotifyInfo* info) {
    auto* m = static_cast<IvySession*>(param);
    auto* node = static_cast<INode*>(info ? info->callParam : nullptr);
    if (!node) return;
    for (INode** h : {&m->seedNode, &m->leafCustomNode, &m->branchNode, &m->leafNode, &m->splineNode})
        if (*h == node) *h = nullptr;
    auto& list = m->leafInstanceNodes;
    auto rebuild = [m, &list] {
        m->instanceIndex.clear();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]) m->instanceIndex.emplace(list[i], i);
        m->instanceIndexCount = list.size();
        m->instanceIndexData = list.data();
    };
    if (list.size() != m->instanceIndexCount || list.data() != m->instanceIndexData) rebuild();
    auto it = m->instanceIndex.find(node);
    if (it != m->instanceIndex.end() && it->second < list.size() && list[it->second] == node) {
        list[it->second] = nullptr;
        m->instanceIndex.erase(it);
        return;
    }
    // The builders refill the list in place (same size, same buffer) without telling us, so a miss
    // may only mean the index is out of date: the list itself decides.
    auto pos = std::find(list.begin(), list.end(), node);
    if (pos == list.end()) return;
    *pos = nullptr;
    rebuild();
}

// A reset empties the scene: every handle goes at once.
void onSceneReset(void* param, NotifyInfo*) {
    auto* m = static_cast<IvySession*>(param);
    m->seedNode = m->leafCustomNode = m->branchNode = m->leafNode = m->splineNode = nullptr;
    m->leafInstanceNodes.clear();
    m->instanceIndex.clear();
    m->instanceIndexCount = 0;
    m->instanceIndexData = nullptr;
}

// Each new root shows in the viewports at once.
void redrawAfterBranch() {
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL, nullptr);
    ip->ForceCompleteRedraw(TRUE);
}

} // namespace

IvySession::IvySession() : preview::PreviewState(static_cast<const IvyModel&>(*this)) {
    onBranch = redrawAfterBranch;
    RegisterNotification(onNodeDeleted, this, NOTIFY_SCENE_PRE_DELETED_NODE);
    RegisterNotification(onSceneReset, this, NOTIFY_SYSTEM_PRE_RESET);
}

IvySession::~IvySession() {
    UnRegisterNotification(onNodeDeleted, this, NOTIFY_SCENE_PRE_DELETED_NODE);
    UnRegisterNotification(onSceneReset, this, NOTIFY_SYSTEM_PRE_RESET);
}
