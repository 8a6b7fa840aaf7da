#pragma once
// One point of a strand of ivy, and the strand itself.
#include <vector>
#include "host/point3.h"

struct GrowthNode {
    Point3 position{0.0f, 0.0f, 0.0f};         // world space
    Point3 primaryDirection{0.0f, 0.0f, 1.0f}; // normalised, carried along the root
    Point3 adhesion{0.0f, 0.0f, 0.0f};         // pull towards the surface used for this step
    Point3 smoothedAdhesion{0.0f, 0.0f, 0.0f}; // written by the branch mesh's smoothing
    float length = 0.0f;                       // path length from the root's first node
    float floatLength = 0.0f;                  // path length since the root last touched the surface
    bool climbing = true;                      // the step that made this node hit the surface
};

struct IvyRoot {
    std::vector<GrowthNode> nodes; // never empty; nodes are only appended
    bool alive = true;
    int parents = 0; // number of ancestor roots
};

using IvyRoots = std::vector<IvyRoot>;

// The operations on the root list that growth, seeding and the outputs share.
namespace roots {
inline void appendNode(IvyRoot& root, const GrowthNode& node) { root.nodes.push_back(node); }
// Appending may move every root: refer to roots by index afterwards.
inline void appendRoot(IvyRoots& all, const GrowthNode& first, int parents) {
    IvyRoot r;
    r.nodes.push_back(first);
    r.alive = true;
    r.parents = parents;
    all.push_back(std::move(r));
}
inline void clear(IvyRoots& all) { all.clear(); }
inline int count(const IvyRoots& all) { return static_cast<int>(all.size()); }
// True if the first node of some root lies exactly at p (component by component).
inline bool startsAt(const IvyRoots& all, const Point3& p) {
    for (const auto& r : all) {
        if (r.nodes.empty()) continue;
        const Point3& q = r.nodes.front().position;
        if (q.x == p.x && q.y == p.y && q.z == p.z) return true;
    }
    return false;
}
} // namespace roots
