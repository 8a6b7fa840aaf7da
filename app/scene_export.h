#pragma once
// Scene files out, the format by the file's extension: glTF (.glb, .gltf) by our own writer, .obj,
// .fbx, .ply and .dae through Assimp. Meshes keep texture coordinates and vertex colours; material
// IDs become separate primitives; nodes that share an object (leaf instances) share one mesh where
// the format allows; spline shapes become line primitives where the format has them. Leaves are
// written with their front away from the surface they grow on; lengths in the format's unit.
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "max_types.h"
#include "point3.h"
#include "up_axis.h"

// A point of the ivy's growth (world space) and when it grew: 0 at the start, 1 at the end.
struct GrowthPoint {
    Point3 position;
    float time = 0.0f;
};

struct ExportOptions {
    UpAxis up = UpAxis::Auto;   // Auto: the format's own convention (glTF is always Y-up)
    std::set<ULONG> exclude;    // handles of nodes left out (the climb mesh with --no-climb)
    bool gpuInstancing = true;  // glTF: nodes sharing a mesh as one EXT_mesh_gpu_instancing node
    bool fbxBinary = false;     // FBX: Assimp's binary form instead of ASCII
    bool ageAsColor = false;    // the growth age also as the bark's vertex colour
    bool compress = false;      // glTF: quantized, meshopt-compressed buffers
    float animateSeconds = 0.0f; // glTF: > 0 adds the growth as an animation this long
    // When the ivy grew where: the animation's order. Without them it goes by the bark's age
    // (the share of its root's length), which starts every branch at once.
    std::vector<GrowthPoint> growthTimes;
    std::function<void(double)> progress; // told the share of the work done, from 0 to 1
};

struct ExportStats {
    int nodes = 0, meshes = 0, materials = 0, textures = 0, lineMeshes = 0, triangles = 0;
};

// The extensions exportScene accepts, without dots.
const std::vector<std::string>& exportExtensions();
// Writes every visible mesh and shape node of the scene at the current time. Throws AppError for
// an unknown extension, an unwritable path or an empty scene; no partial file is left behind.
ExportStats exportScene(const std::string& path, const ExportOptions& options = {});
