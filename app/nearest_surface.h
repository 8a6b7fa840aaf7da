#pragma once
// Nearest point on a set of triangles: the exporter asks it which way each leaf looks at the
// surface it grows on, tens of thousands of times on meshes of millions of triangles. Embree's
// point query over its own tree (the library the renderer already uses); the callback measures
// the triangles it hands over.
#include <cstdint>
#include <memory>
#include <vector>
#include "point3.h"

class NearestSurface {
public:
    // World-space vertices and triangles as index triples; triangles naming a missing vertex are
    // left out.
    NearestSurface(std::vector<Point3> verts, std::vector<std::uint32_t> triangles);
    ~NearestSurface();
    NearestSurface(const NearestSurface&) = delete;
    NearestSurface& operator=(const NearestSurface&) = delete;
    bool empty() const { return triangles_.empty(); }
    // The closest point of any triangle to p; p itself when there are none. A point known to lie
    // on the surface (the answer for a neighbour) bounds the search from the start. Safe to call
    // from several threads at once.
    Point3 nearest(const Point3& p, const Point3* onSurface = nullptr) const;

private:
    std::vector<Point3> verts_; // one spare at the end: Embree reads vertices 16 bytes at a time
    std::vector<std::uint32_t> triangles_;
    struct Embree;
    std::unique_ptr<Embree> embree_;
};

// The point of triangle abc closest to p.
Point3 closestOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c);
