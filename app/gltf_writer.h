#pragma once
// glTF 2.0 written straight from the export scene: GLB, or .gltf with its buffer beside it.
#include <functional>
#include <string>
#include "export_scene.h"

struct GltfOptions {
    bool binary = true;
    // Nodes that show the same mesh become one node of EXT_mesh_gpu_instancing (one draw call in
    // the viewers that know it); false writes one plain node each.
    bool gpuInstancing = true;
    // Quantized attributes (KHR_mesh_quantization) in meshopt-compressed buffer views
    // (EXT_meshopt_compression); readers need the meshopt decoder.
    bool compress = false;
    const struct GrowthAnimation* animation = nullptr; // morph targets and their animation
    std::function<void(double)> progress; // told the share of the nodes written
};

// Writes `path` (the staged file); a .gltf's buffer goes to `binPath`, named `binUri` in the JSON.
// Returns the number of nodes written.
int writeGltf(const ExportScene& scene, const GltfOptions& options, const std::string& path,
              const std::string& binPath, const std::string& binUri);
