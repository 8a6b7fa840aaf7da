#pragma once
// Nearest point on a set of triangles, through a uniform grid of their boxes: the exporter asks it
// which way each leaf looks at the surface it grows on, thousands of times on meshes of millions of
// triangles.
#include <cstdint>
#include <vector>
#include "point3.h"

class SurfaceGrid {
public:
    // Triangles as three corners each (world space).
    explicit SurfaceGrid(std::vector<Point3> corners);
    bool empty() const { return corners_.empty(); }
    // The closest point of any triangle to p; p itself when there are none.
    Point3 nearest(const Point3& p) const;

private:
    std::vector<Point3> corners_;
    Point3 lo_, cell_;
    int dims_[3] = {1, 1, 1};
    std::vector<std::uint32_t> start_, items_; // triangles of cell c: items_[start_[c] .. start_[c+1])
    int cellOf(float v, int axis) const;
};

// The point of triangle abc closest to p.
Point3 closestOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c);
