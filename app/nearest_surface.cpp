#include "surface_grid.h"
#include <algorithm>
#include <cmath>

Point3 closestOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
    // By the Voronoi regions of the corners, edges and face.
    const Point3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = DotProd(ab, ap), d2 = DotProd(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const Point3 bp = p - b;
    const float d3 = DotProd(ab, bp), d4 = DotProd(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    const Point3 cp = p - c;
    const float d5 = DotProd(ab, cp), d6 = DotProd(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) return a; // degenerate
    return a + ab * (vb / sum) + ac * (vc / sum);
}

SurfaceGrid::SurfaceGrid(std::vector<Point3> corners) : corners_(std::move(corners)) {
    const size_t n = corners_.size() / 3;
    if (n == 0) return;
    Point3 lo = corners_[0], hi = corners_[0];
    for (const Point3& p : corners_) {
        lo = Point3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Point3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const Point3 ext = hi - lo;
    const float diag = Length(ext);
    // Cells about the spacing of the triangles on a surface, but no more cells in all than about
    // two per triangle (a closed surface leaves most of its box empty).
    float h = diag / std::sqrt(static_cast<float>(n)) * 1.5f;
    const double volume = static_cast<double>(std::max(ext.x, 1e-30f)) * std::max(ext.y, 1e-30f) * std::max(ext.z, 1e-30f);
    h = std::max(h, static_cast<float>(std::cbrt(volume / (2.0 * static_cast<double>(n)))));
    if (!(h > 0.0f) || !std::isfinite(h)) h = 1.0f;
    const float e[3] = {ext.x, ext.y, ext.z};
    for (int a = 0; a < 3; ++a) dims_[a] = std::clamp(static_cast<int>(e[a] / h) + 1, 1, 512);
    lo_ = lo;
    cell_ = Point3(std::max(ext.x / dims_[0], 1e-30f), std::max(ext.y / dims_[1], 1e-30f), std::max(ext.z / dims_[2], 1e-30f));
    const size_t cells = static_cast<size_t>(dims_[0]) * dims_[1] * dims_[2];
    start_.assign(cells + 1, 0);
    auto forCells = [&](size_t t, auto&& fn) {
        const Point3 &a = corners_[t * 3], &b = corners_[t * 3 + 1], &c = corners_[t * 3 + 2];
        int l[3], u[3];
        const float mn[3] = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
        const float mx[3] = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
        for (int k = 0; k < 3; ++k) {
            l[k] = cellOf(mn[k], k);
            u[k] = cellOf(mx[k], k);
        }
        for (int z = l[2]; z <= u[2]; ++z)
            for (int y = l[1]; y <= u[1]; ++y)
                for (int x = l[0]; x <= u[0]; ++x) fn((static_cast<size_t>(z) * dims_[1] + y) * dims_[0] + x);
    };
    for (size_t t = 0; t < n; ++t) forCells(t, [&](size_t c) { ++start_[c + 1]; });
    for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    items_.resize(start_[cells]);
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (size_t t = 0; t < n; ++t) forCells(t, [&](size_t c) { items_[fill[c]++] = static_cast<std::uint32_t>(t); });
}

int SurfaceGrid::cellOf(float v, int axis) const {
    const float o = axis == 0 ? lo_.x : axis == 1 ? lo_.y : lo_.z;
    const float s = axis == 0 ? cell_.x : axis == 1 ? cell_.y : cell_.z;
    const float f = (v - o) / s;
    if (!(f > 0.0f)) return 0;
    // Compared as floats first: a flat box's cells are tiny, and the quotient beyond any int.
    if (f >= static_cast<float>(dims_[axis] - 1)) return dims_[axis] - 1;
    return static_cast<int>(f);
}

Point3 SurfaceGrid::nearest(const Point3& p) const {
    if (corners_.empty()) return p;
    // Shells of cells around p's cell (p clamped into the grid): a shell of radius r covers every
    // point of the grid within r cells of the clamped point, and so within that of p itself.
    const int c[3] = {cellOf(p.x, 0), cellOf(p.y, 1), cellOf(p.z, 2)};
    const float step = std::min({cell_.x, cell_.y, cell_.z});
    const int maxR = std::max({dims_[0], dims_[1], dims_[2]});
    float best = INFINITY;
    Point3 bestPoint = p;
    for (int r = 0; r <= maxR; ++r) {
        for (int z = c[2] - r; z <= c[2] + r; ++z) {
            if (z < 0 || z >= dims_[2]) continue;
            for (int y = c[1] - r; y <= c[1] + r; ++y) {
                if (y < 0 || y >= dims_[1]) continue;
                const bool faceZY = std::abs(z - c[2]) == r || std::abs(y - c[1]) == r;
                for (int x = c[0] - r; x <= c[0] + r; x += (faceZY || r == 0) ? 1 : 2 * r) {
                    if (x < 0 || x >= dims_[0]) continue;
                    const size_t cell = (static_cast<size_t>(z) * dims_[1] + y) * dims_[0] + x;
                    for (std::uint32_t i = start_[cell]; i < start_[cell + 1]; ++i) {
                        const std::uint32_t t = items_[i];
                        const Point3 q = closestOnTriangle(p, corners_[t * 3], corners_[t * 3 + 1], corners_[t * 3 + 2]);
                        const float d = LengthSquared(q - p);
                        if (d < best) {
                            best = d;
                            bestPoint = q;
                        }
                    }
                }
            }
        }
        if (best <= (r * step) * (r * step)) break;
    }
    return bestPoint;
}
