#pragma once
// Scene files in, through Assimp: every mesh of the file, placed by the file's node hierarchy,
// becomes one editable-mesh node that the ivy can climb.
#include <string>
#include "inode.h"
#include "up_axis.h"

struct ImportResult {
    INode* node = nullptr;
    UpAxis fileUp = UpAxis::Z; // the convention the file was read in (what export turns back to)
    int meshes = 0;
    int triangles = 0;
};

// Throws AppError for a missing, unreadable or unsupported file, and for one with no triangles.
ImportResult importScene(const std::string& path, UpAxis up = UpAxis::Auto);
