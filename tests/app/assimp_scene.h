#pragma once
// Looking into a scene as Assimp reads it back.
#include <assimp/scene.h>
#include <string>

inline const aiNode* findNode(const aiNode* n, const std::string& name) {
    if (name == n->mName.C_Str()) return n;
    for (unsigned i = 0; i < n->mNumChildren; ++i)
        if (const aiNode* f = findNode(n->mChildren[i], name)) return f;
    return nullptr;
}

// Meshes holding primitives of the type.
inline int countPrimitive(const aiScene* s, unsigned type) {
    int n = 0;
    for (unsigned i = 0; i < s->mNumMeshes; ++i) n += (s->mMeshes[i]->mPrimitiveTypes & type) ? 1 : 0;
    return n;
}
