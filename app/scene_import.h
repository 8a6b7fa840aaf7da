#pragma once
// Scene files in, parsed in a child process (import_sandbox.h): every mesh of the file, placed by the file's node hierarchy,
// becomes one editable-mesh node that the ivy can climb.
#include <optional>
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
    long long declaredFaces = -1; // faces the file's header declares, where it has one (PLY)
};

// Throws AppError for a missing, unreadable or unsupported file, and for one with no triangles.
// Sets the scene's unit: `units` when given (the file's numbers converted into it where the file
// declares its own unit, taken as they stand otherwise), else the file's declared unit, else metres.
ImportResult importScene(const std::string& path, UpAxis up = UpAxis::Auto, std::optional<int> units = {});
