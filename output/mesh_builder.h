#pragma once
// A list-based triangle mesh that the branch and the leaf quad builds fill before one copy into
// a host mesh.
#include <cstdint>
#include <vector>
#include "host/point3.h"

struct BuilderVertex {
    Point3 position{0.0f, 0.0f, 0.0f};
    Point3 color{0.0f, 0.0f, 0.0f};
};

struct TexCoord {
    float u = 0.0f, v = 0.0f;
};

struct BuilderFace {
    std::uint32_t vertexIndex[3] = {0, 0, 0};
    std::uint32_t texCoordIndex[3] = {0, 0, 0};
    Point3 cornerColor[3];
    bool skip = false;
};

class MeshBuilder {
public:
    void addVertex(const BuilderVertex& v) { vertices.push_back(v); }
    void addTexCoord(float u, float v) { texCoords.push_back({u, v}); }
    void addFace(const BuilderFace& f) { faces.push_back(f); }

    std::vector<BuilderVertex> vertices;
    std::vector<TexCoord> texCoords;
    std::vector<BuilderFace> faces;
};

// Gives every vertex the colour of the last face corner that names it.
void colorVerticesByCorners(MeshBuilder& b);
