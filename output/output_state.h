#pragma once
// What the outputs keep for one ivy between calls: the scene nodes they made, which the scene
// owns, and the meshes the builders filled last.
#include <memory>
#include <vector>
#include "host/inode.h"
#include "output/mesh_builder.h"

namespace output {

struct OutputState {
    INode* splineNode = nullptr;
    INode* branchNode = nullptr;
    INode* leafNode = nullptr;
    std::vector<INode*> leafInstanceNodes;
    std::unique_ptr<MeshBuilder> branchBuilder;
    std::unique_ptr<MeshBuilder> leafBuilder;
};

} // namespace output
