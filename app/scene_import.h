#pragma once
// Scene files in, through Assimp: every mesh of the file, placed by the file's node hierarchy,
// becomes one editable-mesh node that the ivy can climb.
#include <string>
#include <vector>
#include "inode.h"
#include "up_axis.h"

// The faces one named node of the file gave the mesh: [firstFace, endFace).
struct ImportedObject {
    std::string name;
    int firstFace = 0, endFace = 0;
};

struct ImportResult {
    INode* node = nullptr;
    UpAxis fileUp = UpAxis::Z; // the convention the file was read in (what export turns back to)
    int meshes = 0;
    int triangles = 0;
    std::vector<ImportedObject> objects; // the file's nodes that hold triangles, in file order
};

// Throws AppError for a missing, unreadable or unsupported file, and for one with no triangles.
ImportResult importScene(const std::string& path, UpAxis up = UpAxis::Auto);
