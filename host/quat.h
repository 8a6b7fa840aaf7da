#pragma once
// Unit quaternions for rotations, consistent with Matrix3's row-vector form:
// MakeMatrix(a * b) == MakeMatrix(a) * MakeMatrix(b), i.e. a * b turns by a, then by b.
#include <cmath>

#include "matrix3.h"
#include "point3.h"

class AngAxis;

class Quat {
public:
    float x, y, z, w;

    Quat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    Quat(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
    // Rotation part of m: rows are normalised first; a zero row gives the identity.
    explicit Quat(const Matrix3& m);
    explicit Quat(const AngAxis& aa);

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    const float& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    Quat& Identity() { x = y = z = 0.0f; w = 1.0f; return *this; }
    bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }
    // In place; a zero quaternion becomes the identity.
    Quat& Normalize();
    Quat Conjugate() const { return Quat(-x, -y, -z, w); }
    Quat Inverse() const;
    float LengthSquared() const { return ((x * x + y * y) + z * z) + w * w; }

    Quat operator-() const { return Quat(-x, -y, -z, -w); }
    Quat operator*(const Quat& b) const;
    Quat& operator*=(const Quat& b) { return *this = *this * b; }
    bool operator==(const Quat& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool operator!=(const Quat& b) const { return !(*this == b); }

    // Writes the rotation into m's 3x3 part; the translation row is zeroed unless keepTrans.
    void MakeMatrix(Matrix3& m, bool keepTrans = false) const;
};

class AngAxis {
public:
    Point3 axis;
    float angle;

    AngAxis() : axis(0.0f, 0.0f, 1.0f), angle(0.0f) {}
    AngAxis(const Point3& ax, float ang) : axis(ax), angle(ang) {}
    // Angle in [0, pi] about a unit axis; the identity gives angle 0 about +X.
    explicit AngAxis(const Quat& q);
};

inline Quat Conjugate(const Quat& q) { return q.Conjugate(); }
inline Quat Inverse(const Quat& q) { return q.Inverse(); }
inline float DotProd(const Quat& a, const Quat& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

// The axis is normalised; a zero axis gives the identity.
Quat QFromAngAxis(float ang, const Point3& axis);
void AngAxisFromQ(const Quat& q, float* ang, Point3& axis);
// Interpolates along the shorter arc.
Quat Slerp(const Quat& p, const Quat& q, float t);
// m = m * (rotation of q): the whole matrix, translation row included, is turned by q.
void RotateMatrix(Matrix3& m, const Quat& q);
