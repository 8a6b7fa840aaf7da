#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <string>
#include "nearest_surface.h"

namespace {

// A wavy sheet of n x n quads over [0, 1]^2, and one small triangle far above its corner.
struct Sheet {
    std::vector<Point3> verts;
    std::vector<std::uint32_t> tris;
};

Sheet sheet(int n) {
    Sheet s;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float u = static_cast<float>(x) / n, v = static_cast<float>(y) / n;
            s.verts.emplace_back(u, v, 0.02f * std::sin(9.0f * u) * std::cos(7.0f * v));
        }
    auto at = [n](int x, int y) { return static_cast<std::uint32_t>(y * (n + 1) + x); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            s.tris.insert(s.tris.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    const std::uint32_t b = static_cast<std::uint32_t>(s.verts.size());
    s.verts.insert(s.verts.end(), {Point3(0.9f, 0.9f, 3.0f), Point3(0.95f, 0.9f, 3.0f), Point3(0.9f, 0.95f, 3.0f)});
    s.tris.insert(s.tris.end(), {b, b + 1, b + 2});
    return s;
}

float bruteDistance(const Sheet& s, const Point3& p) {
    float best = INFINITY;
    for (size_t t = 0; t < s.tris.size(); t += 3)
        best = std::min(best, Length(closestOnTriangle(p, s.verts[s.tris[t]], s.verts[s.tris[t + 1]], s.verts[s.tris[t + 2]]) - p));
    return best;
}

} // namespace

// The tree holds only the triangles near the points, or all of them, and asks again for points
// whose answer lies beyond the reach: every answer is the closest point of the whole mesh.
TEST(NearestSurface, EveryAnswerIsTheWholeMeshsClosestPoint) {
    const Sheet s = sheet(60);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    struct Case {
        const char* what;
        float x0, x1, y0, y1, z0, z1; // where the points lie
        float reach;
    };
    const Case cases[] = {
        {"close over one corner: a part of the sheet", 0.0f, 0.2f, 0.0f, 0.2f, -0.03f, 0.03f, 0.02f},
        {"over the whole sheet: all of it", 0.0f, 1.0f, 0.0f, 1.0f, -0.03f, 0.03f, 0.02f},
        {"far above a corner: answers beyond the reach", 0.0f, 0.3f, 0.0f, 0.3f, 0.5f, 2.0f, 0.01f},
        {"near the far triangle: it is the answer", 0.9f, 0.95f, 0.9f, 0.95f, 2.8f, 3.2f, 0.05f},
        {"outside the sheet's box", 1.2f, 1.6f, -0.6f, -0.2f, -0.5f, 0.5f, 0.05f},
        {"no reach given", 0.0f, 1.0f, 0.0f, 1.0f, -0.1f, 0.1f, 0.0f},
        {"an infinite reach", 0.4f, 0.6f, 0.4f, 0.6f, -0.1f, 0.1f, INFINITY},
    };
    // One tree, and trees of a few hundred triangles whose answers are carried from one to the next.
    for (const size_t perTree : {NearestSurface::kTrianglesPerTree, size_t(997)})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(perTree) + " triangles a tree");
        std::vector<Point3> points;
        for (int i = 0; i < 3000; ++i)
            points.emplace_back(c.x0 + (c.x1 - c.x0) * unit(rng), c.y0 + (c.y1 - c.y0) * unit(rng), c.z0 + (c.z1 - c.z0) * unit(rng));
        const NearestSurface surface(s.verts, s.tris, perTree);
        const std::vector<Point3> got = surface.nearest(points, c.reach);
        ASSERT_EQ(got.size(), points.size());
        for (size_t i = 0; i < points.size(); i += 7) {
            const float want = bruteDistance(s, points[i]);
            ASSERT_NEAR(Length(got[i] - points[i]), want, 1e-5f * (1.0f + want)) << "point " << i;
        }
    }
}

TEST(NearestSurface, WithoutTrianglesEachPointIsItsOwnAnswer) {
    const std::vector<Point3> points = {Point3(1.0f, 2.0f, 3.0f), Point3(-4.0f, 0.0f, 0.5f)};
    // No triangles, and one naming a missing vertex.
    for (const std::vector<std::uint32_t>& tris : {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{0, 1, 7}}) {
        const NearestSurface surface({Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f)}, tris);
        EXPECT_TRUE(surface.empty());
        const std::vector<Point3> got = surface.nearest(points, 1.0f);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], points[0]);
        EXPECT_EQ(got[1], points[1]);
    }
}

// A leaf whose size went undefined must not take the others' answers (or the grid) with it.
TEST(NearestSurface, AnUndefinedPointStaysAsItIsAndTheOthersAreAnswered) {
    const Sheet s = sheet(20);
    const NearestSurface surface(s.verts, s.tris);
    const std::vector<Point3> points = {Point3(0.5f, 0.5f, 0.2f), Point3(NAN, 0.5f, 0.0f), Point3(0.2f, INFINITY, 0.0f),
                                        Point3(0.25f, 0.75f, -0.1f)};
    const std::vector<Point3> got = surface.nearest(points, 0.01f);
    ASSERT_EQ(got.size(), points.size());
    EXPECT_TRUE(std::isnan(got[1].x));
    EXPECT_TRUE(std::isinf(got[2].y));
    for (size_t i : {size_t(0), size_t(3)}) EXPECT_NEAR(Length(got[i] - points[i]), bruteDistance(s, points[i]), 1e-5f) << "point " << i;
}
