#pragma once
// Axis-aligned 3D box.
#include "matrix3.h"
#include "point3.h"

class Box3 {
public:
    Point3 pmin, pmax;

    Box3() { Init(); }
    // Taken as given: pmin and pmax are not reordered.
    Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}

    void Init() {
        pmin = Point3(1e30f, 1e30f, 1e30f);
        pmax = Point3(-1e30f, -1e30f, -1e30f);
    }
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }

    Box3& operator+=(const Point3& p) {
        if (p.x < pmin.x) pmin.x = p.x;
        if (p.y < pmin.y) pmin.y = p.y;
        if (p.z < pmin.z) pmin.z = p.z;
        if (p.x > pmax.x) pmax.x = p.x;
        if (p.y > pmax.y) pmax.y = p.y;
        if (p.z > pmax.z) pmax.z = p.z;
        return *this;
    }
    Box3& operator+=(const Box3& b) {
        if (b.IsEmpty()) return *this;
        *this += b.pmin;
        *this += b.pmax;
        return *this;
    }

    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 Width() const { return pmax - pmin; }
    bool Contains(const Point3& p) const {
        return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z && p.z <= pmax.z;
    }
    // Grows every side by s (shrinks for negative s).
    void EnlargeBy(float s) {
        if (IsEmpty()) return;
        pmin -= Point3(s, s, s);
        pmax += Point3(s, s, s);
    }

    // Corner i: bit 0 picks x, bit 1 picks y, bit 2 picks z from pmax (else pmin).
    Point3 operator[](int i) const {
        return Point3((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
    }

    // Bounds of the eight transformed corners; an empty box stays empty.
    Box3 operator*(const Matrix3& m) const {
        Box3 out;
        if (IsEmpty()) return out;
        for (int i = 0; i < 8; ++i) out += m.PointTransform((*this)[i]);
        return out;
    }
    Box3& operator*=(const Matrix3& m) { return *this = *this * m; }
};
