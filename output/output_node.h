#pragma once
// What every output does with the scene node it makes: a name the host makes unique, and the seed
// node's place.
#include "host/inode.h"
#include "host/interface.h"

namespace output {

// Names the node after base, made unique among the scene's names.
inline void nameUnique(INode* node, const MCHAR* base) {
    MSTR name = base;
    GetCOREInterface()->MakeNameUnique(name);
    node->SetName(name);
}

// Gives the node the seed node's transform at the current time and a copy of its object offset
// (position, rotation and, unless told otherwise, scale). Without a seed node it stays at the
// identity.
inline void placeBySeed(INode* node, const INode* seed, bool copyOffsetScale = true) {
    if (!seed) return;
    const TimeValue now = GetCOREInterface()->GetTime();
    node->SetNodeTM(now, seed->GetNodeTM(now));
    node->SetObjOffsetPos(seed->GetObjOffsetPos());
    node->SetObjOffsetRot(seed->GetObjOffsetRot());
    if (copyOffsetScale) node->SetObjOffsetScale(seed->GetObjOffsetScale());
}

} // namespace output
