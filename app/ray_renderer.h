#pragma once
// Pictures of render geometry by ray casting with Embree: supersampled, a key light with soft
// shadows, sky light with ambient occlusion, textured leaves cut out by their alpha and lit
// through from behind, on a ground that fades into a neutral sky.
#include <cstdint>
#include <functional>
#include <vector>
#include "point3.h"
#include "render_geometry.h"

struct Shot {
    Point3 eye, target, up{0.0f, 0.0f, 1.0f};
    float fovY = 0.55f; // vertical field of view, radians
    int width = 1280, height = 960;
    // The key light comes from over the viewer's left shoulder: this far around from the view
    // direction, and this high (radians).
    float lightAzimuth = 0.4f, lightElevation = 0.85f;
};

struct RenderSettings {
    int threads = 0;    // 0: the CPUs this process may run on
    bool ground = true; // a shadow-catching ground under the geometry
    std::function<void(double)> progress; // told the share of rows done, on the calling thread
};

// RGBA8 rows from the top. Throws AppError when Embree cannot be started.
std::vector<std::uint8_t> renderImage(const RenderGeometry& geometry, const Shot& shot, const RenderSettings& settings = {});
