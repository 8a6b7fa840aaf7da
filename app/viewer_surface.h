#pragma once
// The climb mesh as the page draws and picks it: world-space triangles in the host's Z-up frame.
#include <cstdint>
#include <string>
#include <vector>
#include "point3.h"
#include "up_axis.h"

struct GrowOptions;

struct ViewerSurface {
    std::string nodeName;           // the climb node's name, as it appears in the exported scene
    std::string shownFile;          // the file as the page names it (empty: the built-in wall)
    std::vector<float> positions;   // x, y, z per vertex
    std::vector<std::uint32_t> indices; // three per triangle
    Point3 lo, hi;                  // bounds
    UpAxis fileUp = UpAxis::Z;      // the file's convention, as the import read it
    // The page works in the host's frame; GrowOptions and recipes hold seeds in the file's own.
    Point3 toFile(const Point3& host) const;
    Point3 toHost(const Point3& file) const;
    float diagonal() const;
    // Distance from p to the nearest triangle.
    float distanceTo(const Point3& p) const;
    // The mesh for the page: "TDCM", vertex count, triangle count (uint32 LE), positions, indices.
    std::string encode() const;
};

// Loads the climb the way a grow of these options does (the built-in garden wall when they name
// no file; their up axis and units) into the current scene and reads its mesh. Throws AppError as
// --climb does.
ViewerSurface loadViewerSurface(const GrowOptions& options);

// How far from the surface a seed may lie, as a fraction of the bounds' diagonal.
constexpr float kSeedTolerance = 0.02f;
