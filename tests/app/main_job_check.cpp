// The main job's files, checked after CTest has run the command (app.MainJob). A program of its
// own: app_tests' discovered cases run without the command's output.
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>
#include <cstdlib>
#include <filesystem>
#include <set>
#include "assimp_scene.h"

namespace fs = std::filesystem;

// The main job's file, written by the command (CTest runs it first and sets the folder).
TEST(MainJobOutput, HasClimbIvyMaterialsTextureAndLines) {
    const char* d = std::getenv("TENDRILLA_MAIN_JOB_DIR");
    ASSERT_NE(d, nullptr) << "TENDRILLA_MAIN_JOB_DIR names the main job's folder (CTest sets it)";
    Assimp::Importer imp;
    const aiScene* s = imp.ReadFile(std::string(d) + "/ivy.glb", 0);
    ASSERT_NE(s, nullptr) << imp.GetErrorString();
    EXPECT_TRUE(findNode(s->mRootNode, "GardenWall"));
    EXPECT_TRUE(findNode(s->mRootNode, "ivyBranch"));
    EXPECT_TRUE(findNode(s->mRootNode, "Ivy_Spline"));
    EXPECT_GE(countPrimitive(s, aiPrimitiveType_LINE), 1);
    std::set<std::string> materials;
    for (unsigned i = 0; i < s->mNumMaterials; ++i) materials.insert(s->mMaterials[i]->GetName().C_Str());
    EXPECT_TRUE(materials.count("ivyBark") && materials.count("ivyLeaf"));
    EXPECT_EQ(s->mNumTextures, 1u);
    // Leaf instances: a few instanced nodes (per seed's leaf build and turned-face pattern), not
    // one node per leaf.
    int leafNodes = 0;
    for (unsigned i = 0; i < s->mRootNode->mNumChildren; ++i)
        leafNodes += std::string(s->mRootNode->mChildren[i]->mName.C_Str()).rfind("ivyLeaves", 0) == 0 ? 1 : 0;
    EXPECT_GE(leafNodes, 1);
    EXPECT_LE(leafNodes, 12);
    EXPECT_TRUE(fs::file_size(std::string(d) + "/ivy.png") > 1000);
}

