#pragma once
// Nearest of a set of points, on a uniform hash grid; points are added as they come (a search
// sees those added so far).
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>
#include "box3.h"
#include "point3.h"

class PointGrid {
public:
    // Cells sized for about eight points each when all are added.
    explicit PointGrid(const std::vector<Point3>& points) : points_(points) {
        Box3 box;
        for (const Point3& p : points) box += p;
        const float extent = box.IsEmpty() ? 1.0f : Length(box.pmax - box.pmin);
        cell_ = std::max(1e-6f, extent / std::max(1.0f, std::cbrt(static_cast<float>(points.size())) * 2.0f));
        rings_ = static_cast<int>(std::min(4096.0f, extent / cell_ + 2.0f));
    }
    void addAll() {
        for (std::size_t i = 0; i < points_.size(); ++i) add(i);
    }
    void add(std::size_t i) {
        cells_[key(coord(points_[i]))].push_back(i);
        ++count_;
    }
    // Index of the nearest added point (of those within the points' box, when asked from outside
    // it), or -1 when none has been added.
    long nearest(const Point3& p) const {
        if (count_ == 0) return -1;
        const auto c = coord(p);
        long best = -1;
        float bestD = 1e30f;
        for (int r = 0; r <= rings_; ++r) {
            // Every point in ring r is at least (r - 1) cells away.
            if (best >= 0 && static_cast<float>(r - 1) * cell_ > std::sqrt(bestD)) break;
            for (int dz = -r; dz <= r; ++dz)
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) != r) continue;
                        auto it = cells_.find(key({c[0] + dx, c[1] + dy, c[2] + dz}));
                        if (it == cells_.end()) continue;
                        for (std::size_t i : it->second) {
                            const float d = LengthSquared(points_[i] - p);
                            if (d < bestD) bestD = d, best = static_cast<long>(i);
                        }
                    }
        }
        return best;
    }

private:
    std::array<int, 3> coord(const Point3& p) const {
        return {static_cast<int>(std::floor(p.x / cell_)), static_cast<int>(std::floor(p.y / cell_)),
                static_cast<int>(std::floor(p.z / cell_))};
    }
    static long long key(const std::array<int, 3>& c) {
        return (static_cast<long long>(c[0] & 0x1fffff) << 42) | (static_cast<long long>(c[1] & 0x1fffff) << 21) |
               static_cast<long long>(c[2] & 0x1fffff);
    }
    const std::vector<Point3>& points_;
    float cell_ = 1.0f;
    int rings_ = 1;
    std::size_t count_ = 0;
    std::unordered_map<long long, std::vector<std::size_t>> cells_;
};
