#pragma once
// Nearest point on a set of triangles: the exporter asks it which way each leaf looks at the
// surface it grows on, tens of thousands of times on meshes of millions of triangles. Embree's
// point query over its own tree (the library the renderer already uses); the callback measures
// the triangles it hands over. The tree holds only the triangles near the asked points, which on a
// large mesh are a small part of it and take most of the time to build.
#include <cstdint>
#include <vector>
#include "point3.h"

class NearestSurface {
public:
    // World-space vertices and triangles as index triples; triangles naming a missing vertex are
    // left out.
    // Searches go over trees of at most `trianglesPerTree` triangles at a time, each point's best
    // answer carried from one to the next: a tree over all of a million-triangle mesh would be the
    // largest thing an export holds.
    static constexpr size_t kTrianglesPerTree = size_t(1) << 19;
    NearestSurface(std::vector<Point3> verts, std::vector<std::uint32_t> triangles,
                   size_t trianglesPerTree = kTrianglesPerTree);
    bool empty() const { return triangles_.empty(); }
    // The closest point of any triangle to each point, in their order; the point itself when there
    // are no triangles. `reach` is about how far from the surface most points lie: the tree first
    // holds the triangles within it (the whole mesh when they are most of it), and points whose
    // answer lies farther are asked again over the triangles within that answer's distance. The
    // work is split over threads.
    std::vector<Point3> nearest(const std::vector<Point3>& points, float reach) const;

private:
    // Which triangles come within `reach` of any of the points `which` (a conservative test on a
    // grid), of every `stride`-th triangle.
    std::vector<std::uint32_t> near(const std::vector<Point3>& points, const std::vector<std::uint32_t>& which,
                                    float reach, size_t stride) const;
    std::vector<Point3> verts_; // one spare at the end: Embree reads vertices 16 bytes at a time
    std::vector<std::uint32_t> triangles_;
    size_t perTree_;
};

// The point of triangle abc closest to p.
Point3 closestOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c);
