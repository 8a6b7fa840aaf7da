/*
 * A pair of floats with componentwise arithmetic, a dot product, lengths and normalisation, plus
 * free functions that mirror the members. BaryCoords returns its three weights as a Point3, which
 * is why that header is included.
 */
#pragma once
// Two-float point/vector.
#include <cmath>
#include <type_traits>

#include "point3.h"

class Point2 {
public:
    float x, y;

    Point2() : x(0.0f), y(0.0f) {}
    Point2(float X, float Y) : x(X), y(Y) {}
    Point2(double X, double Y) : x(float(X)), y(float(Y)) {}
    Point2(int X, int Y) : x(float(X)), y(float(Y)) {}
    // Takes mixed arguments such as Point2(1, 0.5f), which would be ambiguous between the float,
    // double and int constructors. Those are still preferred on an exact match.
    template <class A, class B, class = std::enable_if_t<std::is_arithmetic_v<A> && std::is_arithmetic_v<B>>>
    Point2(A X, B Y) : x(float(X)), y(float(Y)) {}

    // An index other than 0 selects y; there is no range check.
    float& operator[](int i) { return i == 0 ? x : y; }
    const float& operator[](int i) const { return i == 0 ? x : y; }

    Point2 operator-() const { return Point2(-x, -y); }
    Point2 operator+() const { return *this; }
    Point2 operator+(const Point2& b) const { return Point2(x + b.x, y + b.y); }
    Point2 operator-(const Point2& b) const { return Point2(x - b.x, y - b.y); }
    // Multiplies componentwise: (2,3) * (4,5) is (8,15), while % gives the dot product 23.
    Point2 operator*(const Point2& b) const { return Point2(x * b.x, y * b.y); }
    Point2 operator/(const Point2& b) const { return Point2(x / b.x, y / b.y); }
    Point2 operator*(float f) const { return Point2(x * f, y * f); }
    Point2 operator/(float f) const { return Point2(x / f, y / f); }

    Point2& operator+=(const Point2& b) { x += b.x; y += b.y; return *this; }
    Point2& operator-=(const Point2& b) { x -= b.x; y -= b.y; return *this; }
    Point2& operator*=(float f) { x *= f; y *= f; return *this; }
    Point2& operator/=(float f) { x /= f; y /= f; return *this; }

    // Compares exactly, with no tolerance, so values that differ by rounding are unequal.
    bool operator==(const Point2& b) const { return x == b.x && y == b.y; }
    bool operator!=(const Point2& b) const { return !(*this == b); }

    // Dot product.
    float operator%(const Point2& b) const { return x * b.x + y * b.y; }

    float LengthSquared() const { return x * x + y * y; }
    float Length() const { return std::sqrt(LengthSquared()); }
    Point2 Normalize() const;

    static const Point2 Origin;
    static const Point2 XAxis;
    static const Point2 YAxis;
};

// Defined outside the class because Point2 is incomplete inside it; inline lets several source
// files include the definition.
inline const Point2 Point2::Origin(0.0f, 0.0f);
inline const Point2 Point2::XAxis(1.0f, 0.0f);
inline const Point2 Point2::YAxis(0.0f, 1.0f);

inline Point2 operator*(float f, const Point2& p) { return Point2(p.x * f, p.y * f); }

inline float LengthSquared(const Point2& p) { return p.LengthSquared(); }
inline float Length(const Point2& p) { return p.Length(); }
inline float DotProd(const Point2& a, const Point2& b) { return a % b; }

inline Point2 Normalize(const Point2& p) {
    float len = std::sqrt(p.x * p.x + p.y * p.y);
    // For (3,4) the length is 5 and the result about (0.6,0.8). A zero vector skips the division
    // and comes back unchanged.
    if (len > 0.0f) return p * (1.0f / len);
    return p;
}

// The leading :: is needed, since the member's name would otherwise hide the free function.
inline Point2 Point2::Normalize() const { return ::Normalize(*this); }

// Signed barycentric coordinates in the plane; (-1,-1,-1) for a degenerate triangle.
inline Point3 BaryCoords(Point2 p0, Point2 p1, Point2 p2, Point2 p) {
    auto cross = [](Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; };
    // Twice the signed area, negative for clockwise corners. The weights below carry the same
    // sign, so winding cancels in the division.
    float area = cross(p1 - p0, p2 - p0);
    if (area == 0.0f) return Point3(-1.0f, -1.0f, -1.0f);
    // Each weight is the area facing its corner over the whole. With corners (0,0), (4,0), (0,4)
    // and p at (1,1), the area value is 16 and the weights are 8/16, 4/16 and 4/16, or (0.5, 0.25,
    // 0.25).
    float b0 = cross(p1 - p, p2 - p) / area;
    float b1 = cross(p2 - p, p0 - p) / area;
    float b2 = cross(p0 - p, p1 - p) / area;
    return Point3(b0, b1, b2);
}
