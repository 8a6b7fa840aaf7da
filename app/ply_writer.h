#pragma once
// PLY written straight from the export scene: one vertex list and one face list (the format has
// no nodes: their transforms are baked in), binary little-endian. Normals, texture coordinates
// (s, t), colours and the growth age (`property float age`, a custom property that readers
// without a use for it skip) where any mesh carries them; the caller evens the attributes out.
#include <string>
#include "export_scene.h"

// textureFile: named in a "comment TextureFile" line, as other writers do; empty for none.
void writePly(const ExportScene& scene, const std::string& path, const std::string& textureFile);
