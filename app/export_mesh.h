#pragma once
// A host mesh as the flat, indexed vertex arrays file formats store: one primitive per material ID,
// corners merged where position, texture coordinate, colour and normal all agree. Normals are the
// mesh's specified normals where it has them, otherwise smooth by the smoothing groups; unit length
// always (a degenerate face takes its neighbours' normal, or +Z).
#include <cstdint>
#include <vector>
#include "mesh.h"

struct MeshPrimitive {
    MtlID id = 0;
    std::vector<float> positions, normals, uvs, colors, ages; // 3, 3, 2, 3 and 1 per vertex
    std::vector<std::uint32_t> indices;                        // 3 per triangle
    size_t vertexCount() const { return positions.size() / 3; }
};

struct MeshArrayOptions {
    bool uvs = true;              // texture coordinates
    bool colors = true;           // the mesh's vertex colours as colours
    bool ageFromColors = false;   // the vertex colours' first channel as the growth age
    const std::vector<char>* flip = nullptr; // per face: turn the winding over
};

std::vector<MeshPrimitive> meshPrimitives(const Mesh& mesh, const MeshArrayOptions& options);
// Texture channel of a mesh: 1 as the host's materials use it, else the first other one present
// (-1 for none).
int uvChannel(const Mesh& mesh);
