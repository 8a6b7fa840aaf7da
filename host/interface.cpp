#include "interface.h"
#include "mstr.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include "call_lock.h"
#include "notify.h"
#include "viewport.h"

// Defaulted here because views_ owns ViewExp objects, a type the header only forward-declares.
Interface::Interface() = default;
Interface::~Interface() = default;

Interface* GetCOREInterface() {
    // Never destroyed: plug-ins still talk to the host while they unload at exit.
    static Interface* ip = new Interface;
    return ip;
}

void Interface::SetTime(TimeValue t, BOOL redraw) {
    time_ = t;
    if (redraw) RedrawViews(t);
}

INode* Interface::CreateObjectNode(Object* obj) {
    std::unique_ptr<INode> n(new INode(nextHandle_++, obj));
    INode* raw = n.get();
    std::string base = obj ? obj->ClassName() : "Node";
    // Object names lose their spaces, as the host names new nodes after their class.
    base.erase(std::remove(base.begin(), base.end(), ' '), base.end());
    MakeNameUnique(base);
    raw->SetName(base);
    nodes_.emplace(raw->GetHandle(), std::move(n));
    IndexName(raw);
    BroadcastNotification(NOTIFY_SCENE_ADDED_NODE, raw);
    return raw;
}

// Splits "Name012" into ("Name", "012"); a name without trailing digits has no number.
static void split_number(const std::string& s, std::string& stem, std::string& digits) {
    // Scans back from the end, so "Box2x07" splits into "Box2x" and "07", and an all-digit name
    // has an empty stem.
    size_t e = s.size();
    while (e > 0 && std::isdigit(static_cast<unsigned char>(s[e - 1]))) --e;
    stem = s.substr(0, e);
    digits = s.substr(e);
}

// Numbers of up to nine digits count; longer digit runs are part of the stem's text only.
static bool name_number(const std::string& name, std::string& stem, long& number) {
    std::string digits;
    split_number(name, stem, digits);
    // Nine digits at most keep the value, and the value plus one, within a 32-bit long.
    if (digits.empty() || digits.size() > 9) return false;
    number = std::strtol(digits.c_str(), nullptr, 10);
    return true;
}

void Interface::IndexName(INode* node) {
    const std::string& name = node->NameUtf8();
    ++nameUses_[name];
    std::string stem;
    long number;
    if (name_number(name, stem, number)) ++stemNumbers_[stem][number];
    node->named_ = true;
}

void Interface::UnindexName(const std::string& name) {
    auto u = nameUses_.find(name);
    if (u != nameUses_.end() && --u->second <= 0) nameUses_.erase(u);
    std::string stem;
    long number;
    if (name_number(name, stem, number)) {
        auto s = stemNumbers_.find(stem);
        if (s != stemNumbers_.end()) {
            auto k = s->second.find(number);
            if (k != s->second.end() && --k->second <= 0) s->second.erase(k);
            if (s->second.empty()) stemNumbers_.erase(s);
        }
    }
}

void Interface::UnindexName(INode* node) {
    if (!node->named_) return;
    UnindexName(node->NameUtf8());
    node->named_ = false;
}

void Interface::NodeRenamed(INode* node, const std::string& old) {
    // Nodes not yet in the scene are indexed when they join it.
    if (!node->named_ || old == node->NameUtf8()) return;
    UnindexName(old);
    IndexName(node);
}

#if defined(TENDRILLA_WIDE_MCHAR)
void Interface::MakeNameUnique(MSTR& name) {
    std::string utf8 = ToUtf8(name);
    MakeNameUnique(utf8);
    name = FromUtf8(utf8);
}
#endif

void Interface::MakeNameUnique(std::string& name) {
    if (nameUses_.find(name) == nameUses_.end()) return;
    // A used name gets the host's three-digit suffix, counting on from the highest in use.
    std::string stem, digits;
    split_number(name, stem, digits);
    long highest = 0;
    auto s = stemNumbers_.find(stem);
    if (s != stemNumbers_.end() && !s->second.empty()) highest = std::max(highest, s->second.rbegin()->first);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03ld", highest + 1);
    name = stem + buf;
}

INode* Interface::GetINodeByName(const MCHAR* name) {
    if (!name) return nullptr;
    const std::string utf8 = ToUtf8(name);
    for (const auto& [h, n] : nodes_)
        if (n->NameUtf8() == utf8) return n.get();
    return nullptr;
}

INode* Interface::GetINodeByHandle(ULONG handle) {
    auto it = nodes_.find(handle);
    return it != nodes_.end() ? it->second.get() : nullptr;
}

std::vector<INode*> Interface::GetSceneNodes() const {
    std::vector<INode*> r;
    r.reserve(nodes_.size());
    for (const auto& [h, n] : nodes_) r.push_back(n.get());
    return r;
}

bool Interface::CloneNodes(INodeTab& nodes, const Point3& offset, bool, CloneType cloneType, INodeTab* resultSource,
                           INodeTab* resultTarget) {
    if (nodes.Count() == 0) return false;
    for (INode* src : nodes)
        if (!src || GetINodeByHandle(src->GetHandle()) != src) return false;
    for (INode* src : nodes) {
        Object* obj = src->GetObjectRef();
        if (obj && cloneType == NODE_COPY) obj = obj->Clone();
        INode* dst = CreateObjectNode(obj);
        std::string name = src->NameUtf8();
        src->CopySettingsTo(dst);
        MakeNameUnique(name);
        dst->SetName(name);
        Matrix3 tm = dst->GetNodeTM(time_);
        tm.SetTrans(tm.GetTrans() + offset);
        dst->SetNodeTM(time_, tm);
        if (resultSource) resultSource->Append(src);
        if (resultTarget) resultTarget->Append(dst);
    }
    return true;
}

void Interface::DeleteNode(INode* node, BOOL, BOOL) {
    if (!node) return;
    call_lock::SceneChange change("deleting a node");
    auto it = nodes_.find(node->GetHandle());
    // The handle must lead back to this same node, otherwise nothing is deleted or announced.
    if (it == nodes_.end() || it->second.get() != node) return;
    // Sent while the node still has its name, parent and children, so receivers can inspect it.
    BroadcastNotification(NOTIFY_SCENE_PRE_DELETED_NODE, node);
    // The children lose their parent but keep their own transforms. Both directions are unlinked
    // so that no remaining node points at the freed one.
    node->Detach(time_);
    while (node->NumberOfChildren() > 0) node->GetChildNode(0)->Detach(time_);
    // The index is keyed by node pointer, so the entry has to go before the node is freed.
    UnindexName(node);
    nodes_.erase(it);
}

void Interface::ResetScene() {
    call_lock::SceneChange change("resetting the scene");
    BroadcastNotification(NOTIFY_SYSTEM_PRE_RESET);
    while (!nodes_.empty()) DeleteNode(std::prev(nodes_.end())->second.get());
    // Nodes hold plain material pointers, so materials are freed after the nodes.
    materials_.clear();
    time_ = 0;
    animate_ = false;
    cancel_ = false;
}

Object* Interface::CreateInstance(SClass_ID superID, Class_ID classID) { return CreateObjectOfClass(superID, classID); }

Mtl* Interface::AdoptMaterial(Mtl* m) {
    // Takes ownership of the pointer; null is passed through and not stored.
    if (m) materials_.emplace_back(m);
    return m;
}

Mtl* NewDefaultStdMat() { return GetCOREInterface()->AdoptMaterial(new Mtl()); }
Mtl* NewStdMat(const std::string& name, const Color& diffuse) {
    return GetCOREInterface()->AdoptMaterial(new Mtl(name, diffuse));
}

void Interface::RedrawViews(TimeValue, DWORD, ReferenceTarget*) {
    // Counted even while scene redraw is disabled; such a request is not rendered later by this
    // code.
    ++redrawViewsCount_;
    if (!IsSceneRedrawDisabled()) RenderViews(false);
}

void Interface::ForceCompleteRedraw(BOOL) {
    ++completeRedrawCount_;
    if (!IsSceneRedrawDisabled()) RenderViews(true);
}

void Interface::RegisterViewportDisplayCallback(BOOL preScene, ViewportDisplayCallback* cb) {
    auto& l = preScene ? preCallbacks_ : postCallbacks_;
    // Null and repeated registrations are ignored, so a callback appears at most once per list and
    // one unregister removes it.
    if (cb && std::find(l.begin(), l.end(), cb) == l.end()) l.push_back(cb);
}

void Interface::UnRegisterViewportDisplayCallback(BOOL preScene, ViewportDisplayCallback* cb) {
    auto& l = preScene ? preCallbacks_ : postCallbacks_;
    l.erase(std::remove(l.begin(), l.end(), cb), l.end());
}

std::vector<ViewportDisplayCallback*> Interface::ViewportDisplayCallbacks(BOOL preScene) const {
    // Returns a copy, so the lists can change while a caller walks the result.
    return preScene ? preCallbacks_ : postCallbacks_;
}

bool Interface::ProgressStart(const MCHAR* title, BOOL, LPTHREAD_START_ROUTINE, LPVOID) {
    progressActive_ = true;
    // A cancel request answers one operation: the next one starts without it.
    cancel_ = false;
    progressTitle_ = ToUtf8(title);
    progressPercent_ = 0;
    if (progressListener_) {
        call_lock::Callout out;
        progressListener_({ProgressEvent::Start, progressTitle_, 0});
    }
    return true;
}

void Interface::ProgressUpdate(int pct, BOOL, const MCHAR* title) {
    if (!progressActive_) return;
    progressPercent_ = pct;
    if (title) progressTitle_ = ToUtf8(title);
    if (progressListener_) {
        call_lock::Callout out;
        progressListener_({ProgressEvent::Update, progressTitle_, pct});
    }
}

void Interface::ProgressEnd() {
    if (!progressActive_) return;
    // Cleared before the listener runs, so the listener already sees progress as inactive. The End
    // event carries the last reported percentage, which need not be 100.
    progressActive_ = false;
    if (progressListener_) {
        call_lock::Callout out;
        progressListener_({ProgressEvent::End, progressTitle_, progressPercent_});
    }
}

SuspendAll::SuspendAll(BOOL a, BOOL b, BOOL c, BOOL d, BOOL e, BOOL f, BOOL g, BOOL h) : switches{a, b, c, d, e, f, g, h} {
    Suspend();
}

SuspendAll::~SuspendAll() { Resume(); }

void SuspendAll::Suspend() {
    // The flag lets each object add at most one suspension to the host's counter, however often
    // Suspend is called; nested objects therefore add up correctly.
    if (suspended_) return;
    suspended_ = true;
    // Index 2 is the constructor's animate argument.
    if (switches[2]) GetCOREInterface()->SuspendAnimate();
}

void SuspendAll::Resume() {
    // After an explicit Resume the destructor does nothing more, so the counter is not lowered
    // twice.
    if (!suspended_) return;
    suspended_ = false;
    if (switches[2]) GetCOREInterface()->ResumeAnimate();
}
