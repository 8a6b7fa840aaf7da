#include "leaf_texture.h"
#include <algorithm>
#include <cmath>

namespace {

// Signed distance-like field of the leaf outline: a star-ish shape with five rounded lobes, the
// middle lobe pointing up. Polar coordinates about a point low in the picture.
float leafRadius(float angle) {
    // angle 0 points up (towards the tip); lobes at 0, +-72 and +-144 degrees, the lower pair small.
    const float lobeAngles[5] = {0.0f, 1.2566f, -1.2566f, 2.3f, -2.3f};
    const float lobeLengths[5] = {0.62f, 0.50f, 0.50f, 0.34f, 0.34f};
    float r = 0.18f;
    for (int k = 0; k < 5; ++k) {
        float d = angle - lobeAngles[k];
        d = std::atan2(std::sin(d), std::cos(d));
        float w = std::exp(-(d * d) / (2.0f * 0.26f * 0.26f));
        r = std::max(r, 0.18f + (lobeLengths[k] - 0.18f) * w);
    }
    return r;
}

} // namespace

RGBAImage drawLeafTexture(int size) {
    RGBAImage img;
    img.width = img.height = size;
    img.rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    const float cx = 0.5f, cy = 0.38f; // leaf centre (from the bottom), where the veins meet
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Leaf space runs from the stalk (top row, texture v = 1) to the tip (bottom row).
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float dx = u - cx, dy = v - cy;
            float dist = std::sqrt(dx * dx + dy * dy);
            float angle = std::atan2(dx, dy);
            float edge = leafRadius(angle);
            unsigned char* p = &img.rgba[(static_cast<size_t>(y) * size + x) * 4];
            // The stalk: a short stem from the bottom edge to the centre.
            bool stalk = std::fabs(dx) < 0.012f && v < cy && v > 0.02f;
            if (dist > edge && !stalk) continue;
            float t = std::min(1.0f, dist / edge);
            // Veins: lighter lines along the five lobe directions.
            float vein = 0.0f;
            const float veinAngles[5] = {0.0f, 1.2566f, -1.2566f, 2.3f, -2.3f};
            for (float va : veinAngles) {
                float d = angle - va;
                d = std::atan2(std::sin(d), std::cos(d));
                float across = std::fabs(std::sin(d)) * dist;
                if (std::cos(d) > 0.0f && across < 0.006f + 0.004f * (1.0f - t)) vein = 1.0f;
            }
            float shade = 0.75f + 0.25f * (1.0f - t); // darker towards the rim
            float r = 0.16f * shade, g = 0.42f * shade, b = 0.10f * shade;
            if (vein > 0.0f || stalk) r = 0.45f, g = 0.62f, b = 0.28f;
            p[0] = static_cast<unsigned char>(std::lround(std::min(1.0f, r) * 255.0f));
            p[1] = static_cast<unsigned char>(std::lround(std::min(1.0f, g) * 255.0f));
            p[2] = static_cast<unsigned char>(std::lround(std::min(1.0f, b) * 255.0f));
            p[3] = 255;
        }
    }
    return img;
}
