// Reads a scene file with Assimp as a client program would (no post-processing but validation)
// and prints what the real-client test compares: triangles drawn (every node's meshes, so a mesh
// shown by many nodes counts each time), the world bounding box, materials and their textures.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cfloat>
#include <cstdio>

namespace {

struct Totals {
    unsigned long long triangles = 0;
    aiVector3D lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

void walk(const aiScene* s, const aiNode* n, const aiMatrix4x4& parent, Totals& t) {
    const aiMatrix4x4 m = parent * n->mTransformation;
    for (unsigned i = 0; i < n->mNumMeshes; ++i) {
        const aiMesh* mesh = s->mMeshes[n->mMeshes[i]];
        // A polygon of n corners stands for n - 2 triangles.
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            t.triangles += mesh->mFaces[f].mNumIndices >= 3 ? mesh->mFaces[f].mNumIndices - 2 : 0;
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D p = m * mesh->mVertices[v];
            t.lo = aiVector3D(std::min(t.lo.x, p.x), std::min(t.lo.y, p.y), std::min(t.lo.z, p.z));
            t.hi = aiVector3D(std::max(t.hi.x, p.x), std::max(t.hi.y, p.y), std::max(t.hi.z, p.z));
        }
    }
    for (unsigned c = 0; c < n->mNumChildren; ++c) walk(s, n->mChildren[c], m, t);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: assimp_probe FILE\n");
        return 2;
    }
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(argv[1], aiProcess_ValidateDataStructure);
    if (!s || !s->mRootNode) {
        std::fprintf(stderr, "assimp_probe: %s\n", importer.GetErrorString());
        return 1;
    }
    Totals t;
    walk(s, s->mRootNode, aiMatrix4x4(), t);
    std::printf("{\"triangles\": %llu, \"min\": [%g, %g, %g], \"max\": [%g, %g, %g], \"embedded\": %u, \"materials\": [",
                t.triangles, t.lo.x, t.lo.y, t.lo.z, t.hi.x, t.hi.y, t.hi.z, s->mNumTextures);
    for (unsigned i = 0; i < s->mNumMaterials; ++i) {
        aiString name, tex;
        s->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        const bool textured = s->mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS ||
                              s->mMaterials[i]->GetTexture(aiTextureType_BASE_COLOR, 0, &tex) == AI_SUCCESS;
        std::printf("%s{\"name\": \"%s\", \"texture\": \"%s\"}", i ? ", " : "", name.C_Str(), textured ? tex.C_Str() : "");
    }
    std::printf("]}\n");
    return 0;
}
