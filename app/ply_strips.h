#pragma once
// PLY files whose faces are triangle strips (`element tristrips`, as many scanners write them),
// which Assimp's reader turns into a single triangle. Read here whole: vertices and the strips'
// triangles, with -1 restarting a strip and every second triangle's winding turned back.
#include <cstdint>
#include <string>
#include <vector>
#include "point3.h"

struct StripMesh {
    std::vector<Point3> vertices;
    std::vector<std::uint32_t> triangles; // 3 per triangle
    std::uint64_t stripIndices = 0;       // indices the strips hold, restarts included
};

// Whether the PLY header declares a tristrips element.
bool plyHasStrips(const std::string& path);
// Throws AppError on a malformed file or one whose elements before the strips carry lists.
StripMesh readPlyStrips(const std::string& path);
