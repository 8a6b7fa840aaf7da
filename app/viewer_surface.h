#pragma once
// The climb mesh as the page draws and picks it: world-space triangles in the host's Z-up frame.
#include <cstdint>
#include <string>
#include <vector>
#include "point3.h"

struct ClimbSurface {
    std::string nodeName;           // the climb node's name, as it appears in the exported scene
    std::vector<float> positions;   // x, y, z per vertex
    std::vector<std::uint32_t> indices; // three per triangle
    Point3 lo, hi;                  // bounds
    float diagonal() const;
    // Distance from p to the nearest triangle.
    float distanceTo(const Point3& p) const;
    // The mesh for the page: "TDCM", vertex count, triangle count (uint32 LE), positions, indices.
    std::string encode() const;
};

// Loads the climb the way a grow does (the built-in garden wall when file is empty) into the
// current scene and reads its mesh. Throws AppError as --climb does.
ClimbSurface loadClimbSurface(const std::string& file);

// How far from the surface a seed may lie, as a fraction of the bounds' diagonal.
constexpr float kSeedTolerance = 0.02f;
