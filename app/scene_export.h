#pragma once
// Scene files out, through Assimp: the format by the file's extension (.glb, .gltf, .obj, .fbx,
// .ply, .dae). Meshes keep texture coordinates and vertex colours; material IDs become separate
// primitives; nodes that share an object (leaf instances) share one mesh where the format allows;
// spline shapes become line primitives where the format has them.
#include <set>
#include <string>
#include <vector>
#include "max_types.h"
#include "up_axis.h"

struct ExportOptions {
    UpAxis up = UpAxis::Auto;   // Auto: the format's own convention (glTF is always Y-up)
    std::set<ULONG> exclude;    // handles of nodes left out (the climb mesh with --no-climb)
};

struct ExportStats {
    int nodes = 0, meshes = 0, materials = 0, textures = 0, lineMeshes = 0, triangles = 0;
};

// The extensions exportScene accepts, without dots.
const std::vector<std::string>& exportExtensions();
// Writes every visible mesh and shape node of the scene at the current time. Throws AppError for
// an unknown extension, an unwritable path or an empty scene; no partial file is left behind.
ExportStats exportScene(const std::string& path, const ExportOptions& options = {});
