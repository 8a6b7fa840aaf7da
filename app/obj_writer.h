#pragma once
// Wavefront OBJ and its MTL written straight from the export scene: node transforms baked into the
// vertices (OBJ has none), one group per node and material, lines as `l` records.
#include <functional>
#include <string>
#include "export_scene.h"

struct ObjFiles {
    std::string obj, mtl;       // staged paths
    std::string mtlName;        // as the OBJ's mtllib names it
    std::string texturePrefix;  // texture files are PREFIX_MATERIAL.png (and _alpha.png), beside the OBJ
};

// Writes the OBJ and MTL; the textures are the caller's. progress: told the share written, node by node.
void writeObj(const ExportScene& scene, const ObjFiles& files, const std::function<void(double)>& progress = {});
