#pragma once
// PLY read here rather than by Assimp: its reader makes one triangle of triangle strips
// (`element tristrips`, as many scanners write them) and spends most of a large file's import in
// generic post-processing. Vertices (with texture coordinates and normals when present), polygon faces as the
// triangles they stand for, and strips with -1 restarting a strip and every second triangle's
// winding turned back; ASCII or binary of either byte order.
#include <cstdint>
#include <string>
#include <vector>
#include "point3.h"

struct PlyMesh {
    std::vector<Point3> vertices;
    std::vector<float> uvs;               // 2 per vertex, or empty
    std::vector<float> normals;           // 3 per vertex (nx, ny, nz), or empty
    std::vector<std::uint32_t> triangles; // 3 per triangle
    std::uint64_t declaredFaces = 0;      // face and strip records the header declares
};

// Throws AppError with the reason (without the file's name) for a malformed file: one that ends
// early, holds a value that is not a number, names a vertex it does not have, or whose vertices
// carry lists.
PlyMesh readPly(const std::string& path);
