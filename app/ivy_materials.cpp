/*
 * Finds or makes the ivy's bark, leaf and spline materials and puts them on nodes by the start of
 * their names. The scene itself is the store: a getter first looks for a material of its name on
 * the nodes. dressIvyNodes calls a getter only when it meets a node that needs it.
 */
#include "ivy_materials.h"
#include "interface.h"
#include "leaf_texture.h"

namespace {

// Scene materials live as long as the scene; a reset scene gets fresh ones.
Mtl* findOrMake(const std::string& name, const Color& diffuse, bool textured) {
    // A material that no node wears is not found, so it must be set on a node before the next
    // call.
    for (INode* n : GetCOREInterface()->GetSceneNodes())
        if (n->GetMtl() && n->GetMtl()->name == name) return n->GetMtl();
    Mtl* m = NewStdMat(name, diffuse);
    if (textured) {
        RGBAImage leaf = drawLeafTexture();
        m->texWidth = leaf.width;
        m->texHeight = leaf.height;
        m->texRGBA = std::move(leaf.rgba);
    }
    return m;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

Mtl* barkMaterial() { return findOrMake("ivyBark", Color(0.36f, 0.25f, 0.16f), false); }
Mtl* leafMaterial() { return findOrMake("ivyLeaf", Color(1.0f, 1.0f, 1.0f), true); }
Mtl* splineMaterial() { return findOrMake("ivySpline", Color(0.2f, 0.55f, 0.15f), false); }

void dressIvyNodes() {
    // Kept for the loop, so the scene is searched once per kind.
    Mtl *bark = nullptr, *leaf = nullptr, *spline = nullptr;
    for (INode* n : GetCOREInterface()->GetSceneNodes()) {
        if (n->GetMtl()) continue;
        const std::string& name = n->GetName();
        if (startsWith(name, "ivyBranch")) n->SetMtl(bark ? bark : (bark = barkMaterial()));
        else if (startsWith(name, "ivyLeaves")) n->SetMtl(leaf ? leaf : (leaf = leafMaterial()));
        else if (startsWith(name, "Ivy_Spline")) n->SetMtl(spline ? spline : (spline = splineMaterial()));
    }
}
