#pragma once
// What the picture renderer draws: the visible meshes of the scene at one time, flattened to world
// space triangles grouped by material, with the attributes shading needs.
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include "box3.h"
#include "max_types.h"
#include "point3.h"

// A material texture as linear, premultiplied RGBA mip levels (level 0 first).
struct MipTexture {
    struct Level {
        int width = 0, height = 0;
        std::vector<float> rgba; // 4 floats per texel, rows from the top
    };
    std::vector<Level> levels;
    bool cutout = false; // has transparent texels: alpha-tested, a leaf
    // Trilinear lookup at level-of-detail lod (0 = finest); u, v wrap, v runs up.
    void sample(float u, float v, float lod, float out[4]) const;
    // Whether the finest level is solid at (u, v): what the cut-out test reads, nearest texel.
    bool solid(float u, float v) const {
        const Level& l = levels.front();
        int x = static_cast<int>((u - std::floor(u)) * static_cast<float>(l.width));
        int y = static_cast<int>((1.0f - (v - std::floor(v))) * static_cast<float>(l.height));
        x = x < 0 ? 0 : x >= l.width ? l.width - 1 : x;
        y = y < 0 ? 0 : y >= l.height ? l.height - 1 : y;
        return mask[static_cast<std::size_t>(y) * l.width + x] != 0;
    }
    std::vector<unsigned char> mask; // finest level, 1 where alpha >= 0.5
};
std::shared_ptr<MipTexture> makeMipTexture(int width, int height, const std::vector<unsigned char>& rgba);

// Triangles of one material. Per-corner arrays hold three entries per triangle.
struct RenderBatch {
    std::vector<Point3> position, normal, color; // per corner; colours linear
    std::vector<float> u, v;                     // per corner, when textured
    std::vector<Point3> pivot;                   // per triangle: where its node sits (a leaf's stalk)
    std::vector<float> lodBase;                  // per triangle: log2 of texels per world unit
    std::shared_ptr<MipTexture> texture;
    bool translucent = false; // thin and lit from both sides (leaves)
    std::string material;     // the material's name, empty for none
    std::size_t triangles() const { return pivot.size(); }
};

struct RenderGeometry {
    std::vector<RenderBatch> batches;
    Box3 bounds;
    // Where the ground lies: under what the ivy grows on (ivy hanging over the edge of a floor goes
    // below it), or under everything when there is nothing else.
    float groundZ = 0.0f;
    std::size_t triangles() const;
};

// The scene's visible meshes at time t (shapes are lines in the viewport, not surfaces, and are left out).
RenderGeometry gatherRenderGeometry(TimeValue t);
