/*
 * A float triple with componentwise arithmetic, where % is the dot product and ^ the cross
 * product. Free functions offer the same operations, and the normalising members forward to them.
 * BaryCoords builds on both products to place a point relative to a triangle.
 */
#pragma once
// Three-float point/vector with the host's operator set.
#include <cmath>
#include <type_traits>

class Point3 {
public:
    float x, y, z;

    Point3() : x(0.0f), y(0.0f), z(0.0f) {}
    Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
    Point3(double X, double Y, double Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
    Point3(int X, int Y, int Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
    // Mixed argument types such as Point3(0.5f, 0, 0).
    template <class A, class B, class C,
              class = std::enable_if_t<std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C>>>
    Point3(A X, B Y, C Z) : x(float(X)), y(float(Y)), z(float(Z)) {}

    // Index 0 is x, 1 is y, and other values select z without a range check.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const float& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Point3 operator-() const { return Point3(-x, -y, -z); }
    Point3 operator+() const { return *this; }

    Point3 operator+(const Point3& b) const { return Point3(x + b.x, y + b.y, z + b.z); }
    Point3 operator-(const Point3& b) const { return Point3(x - b.x, y - b.y, z - b.z); }
    // Componentwise, unlike % and ^. It serves for scaling by a different factor on each axis.
    Point3 operator*(const Point3& b) const { return Point3(x * b.x, y * b.y, z * b.z); }
    Point3 operator/(const Point3& b) const { return Point3(x / b.x, y / b.y, z / b.z); }
    Point3 operator*(float f) const { return Point3(x * f, y * f, z * f); }
    Point3 operator/(float f) const { return Point3(x / f, y / f, z / f); }

    Point3& operator+=(const Point3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    Point3& operator-=(const Point3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    Point3& operator*=(const Point3& b) { x *= b.x; y *= b.y; z *= b.z; return *this; }
    Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    Point3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }

    bool operator==(const Point3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const Point3& b) const { return !(*this == b); }
    // Tests each axis separately and includes the limit, so it accepts a box and not a sphere.
    // With eps 0.1, a difference of (0.09, 0.09, 0.09) passes although the distance is about
    // 0.156.
    bool Equals(const Point3& b, float eps = 1e-6f) const {
        return std::fabs(x - b.x) <= eps && std::fabs(y - b.y) <= eps && std::fabs(z - b.z) <= eps;
    }

    // Cross product.
    Point3 operator^(const Point3& b) const {
        // XAxis ^ YAxis gives ZAxis, and swapping the operands negates the result, so operand
        // order decides which way a normal points.
        return Point3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }
    // Dot product.
    float operator%(const Point3& b) const { return (x * b.x + y * b.y) + z * b.z; }

    float LengthSquared() const { return (x * x + y * y) + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }
    Point3 Normalize() const;
    Point3 FNormalize() const;

    static const Point3 Origin;
    static const Point3 XAxis;
    static const Point3 YAxis;
    static const Point3 ZAxis;
};

// These are defined after the class, once Point3 is complete; inline allows the header in several
// source files.
inline const Point3 Point3::Origin(0.0f, 0.0f, 0.0f);
inline const Point3 Point3::XAxis(1.0f, 0.0f, 0.0f);
inline const Point3 Point3::YAxis(0.0f, 1.0f, 0.0f);
inline const Point3 Point3::ZAxis(0.0f, 0.0f, 1.0f);

inline Point3 operator*(float f, const Point3& p) { return Point3(p.x * f, p.y * f, p.z * f); }

inline float LengthSquared(const Point3& p) { return p.LengthSquared(); }
inline float Length(const Point3& p) { return p.Length(); }
inline float DotProd(const Point3& a, const Point3& b) { return a % b; }
inline Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }

// Zero (or underflowing) vectors come back unchanged; overflowing ones come
// back as zero, so finite input always gives finite output.
inline Point3 Normalize(const Point3& p) {
    // For (1e20, 0, 0) the square exceeds the float range, so len is infinite, 1 / len is 0 and
    // the result is zero. For (1e-30, 0, 0) the square underflows to 0 and the vector is returned
    // as it came.
    float len = std::sqrt((p.x * p.x + p.y * p.y) + p.z * p.z);
    if (len > 0.0f) return p * (1.0f / len);
    return p;
}

inline Point3 FNormalize(const Point3& p) {
    // Testing the squared length first spares zero vectors the square root. For (0, 3, 4), l2 is
    // 25, inv is 0.2 and the result is about (0, 0.6, 0.8).
    float l2 = (p.x * p.x + p.y * p.y) + p.z * p.z;
    if (l2 > 0.0f) {
        float inv = 1.0f / std::sqrt(l2);
        return Point3(p.x * inv, p.y * inv, p.z * inv);
    }
    return p;
}

// Without the leading :: the name would find the member itself, which takes no argument.
inline Point3 Point3::Normalize() const { return ::Normalize(*this); }
inline Point3 Point3::FNormalize() const { return ::FNormalize(*this); }

// Signed barycentric coordinates of p with respect to (p0, p1, p2); p is
// effectively projected onto the triangle's plane. Degenerate triangles give
// (-1,-1,-1) so that no point ever counts as inside. The surface queries rely
// on the exact evaluation order below.
inline Point3 BaryCoords(Point3 p0, Point3 p1, Point3 p2, Point3 p) {
    // The normal is as long as twice the triangle's area, so nn is that length squared. Dividing
    // by nn cancels both the area and the normal's scale.
    Point3 n = (p1 - p0) ^ (p2 - p0);
    float nn = n % n;
    // The test is for exact zero, so a very thin triangle still gets weights, while one so small
    // that nn underflows counts as degenerate.
    if (nn == 0.0f) return Point3(-1.0f, -1.0f, -1.0f);
    // The dot product with n drops the part of p's offset that lies off the plane. With corners
    // (0,0,0), (2,0,0), (0,2,0) and p at (0.5, 0.5, 3), n is (0,0,4), nn is 16 and the weights are
    // (0.5, 0.25, 0.25), whatever the height. Outside the triangle a weight goes negative: (3,0,0)
    // gives (-0.5, 1.5, 0).
    float b0 = (((p1 - p) ^ (p2 - p)) % n) / nn;
    float b1 = (((p2 - p) ^ (p0 - p)) % n) / nn;
    float b2 = (((p0 - p) ^ (p1 - p)) % n) / nn;
    return Point3(b0, b1, b2);
}
