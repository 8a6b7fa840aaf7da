#pragma once
// 4x3 affine transform in row-vector form: p' = p.x*row0 + p.y*row1 + p.z*row2 + row3.
// A*B applies A first, then B.
#include "max_types.h"
#include "point3.h"

class Quat;

class Matrix3 {
public:
    // All zero; Matrix3(TRUE) is the identity.
    Matrix3() : flags(0) {}
    explicit Matrix3(BOOL init) : flags(0) {
        if (init) IdentityMatrix();
    }
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) : flags(0) {
        m[0] = r0; m[1] = r1; m[2] = r2; m[3] = r3;
    }

    void Zero() { m[0] = m[1] = m[2] = m[3] = Point3(0.0f, 0.0f, 0.0f); }
    void IdentityMatrix() {
        m[0] = Point3::XAxis; m[1] = Point3::YAxis; m[2] = Point3::ZAxis; m[3] = Point3::Origin;
    }
    bool IsIdentity() const {
        return m[0] == Point3::XAxis && m[1] == Point3::YAxis && m[2] == Point3::ZAxis && m[3] == Point3::Origin;
    }

    Point3& operator[](int i) { return m[i]; }
    const Point3& operator[](int i) const { return m[i]; }
    void SetRow(int i, const Point3& p) { m[i] = p; }
    Point3 GetRow(int i) const { return m[i]; }
    Point3 GetColumn3(int j) const { return Point3(m[0][j], m[1][j], m[2][j]); }

    Point3 GetTrans() const { return m[3]; }
    void SetTrans(const Point3& t) { m[3] = t; }
    void SetTranslate(const Point3& t) { m[3] = t; }
    void NoTrans() { m[3] = Point3(0.0f, 0.0f, 0.0f); }
    // Keeps the row lengths (scale), drops rotation and shear.
    void NoRot();
    // Normalises the rows: keeps the orientation, drops scale.
    void NoScale();

    // Post-multiplication: the new operation applies after the current transform.
    void Translate(const Point3& p) { m[3] += p; }
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    // Column j of the 3x3 part scaled by s[j]; the translation row too if trans.
    void Scale(const Point3& s, BOOL trans = FALSE);

    // Pre-multiplication: the new operation applies before the current transform.
    void PreTranslate(const Point3& p);
    void PreRotateX(float angle);
    void PreRotateY(float angle);
    void PreRotateZ(float angle);
    // Row i of the 3x3 part scaled by s[i]; the translation row is scaled
    // component-wise too if trans.
    void PreScale(const Point3& s, BOOL trans = FALSE);

    // Replaces the 3x3 part with the rotation of q; the translation is kept.
    void SetRotate(const Quat& q);

    Point3 VectorTransform(const Point3& v) const {
        return Point3((v.x * m[0].x + v.y * m[1].x) + v.z * m[2].x,
                      (v.x * m[0].y + v.y * m[1].y) + v.z * m[2].y,
                      (v.x * m[0].z + v.y * m[1].z) + v.z * m[2].z);
    }
    Point3 PointTransform(const Point3& p) const {
        return Point3(((p.x * m[0].x + p.y * m[1].x) + p.z * m[2].x) + m[3].x,
                      ((p.x * m[0].y + p.y * m[1].y) + p.z * m[2].y) + m[3].y,
                      ((p.x * m[0].z + p.y * m[1].z) + p.z * m[2].z) + m[3].z);
    }

    Matrix3 operator*(const Matrix3& b) const {
        return Matrix3(b.VectorTransform(m[0]), b.VectorTransform(m[1]), b.VectorTransform(m[2]),
                       b.PointTransform(m[3]));
    }
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    bool operator==(const Matrix3& b) const {
        return m[0] == b.m[0] && m[1] == b.m[1] && m[2] == b.m[2] && m[3] == b.m[3];
    }
    bool operator!=(const Matrix3& b) const { return !(*this == b); }
    bool Equals(const Matrix3& b, float eps = 1e-6f) const {
        return m[0].Equals(b.m[0], eps) && m[1].Equals(b.m[1], eps) && m[2].Equals(b.m[2], eps) &&
               m[3].Equals(b.m[3], eps);
    }

    // Determinant of the 3x3 part.
    float Determinant() const { return m[0] % (m[1] ^ m[2]); }
    // In place; see Inverse() for singular matrices.
    void Invert();

    // Caller-owned bits; the math here never reads or writes them.
    DWORD GetIdentFlags() const { return flags; }
    void SetIdentFlags(DWORD f) { flags = f; }

private:
    Point3 m[4];
    DWORD flags;
};

// General affine inverse, computed in double. A singular (or numerically
// singular) 3x3 part gives the identity 3x3 part with the negated translation,
// i.e. only the translation is undone.
Matrix3 Inverse(const Matrix3& m);

Matrix3 TransMatrix(const Point3& t);
Matrix3 ScaleMatrix(const Point3& s);
// Right-handed: RotateZMatrix(a) maps (1,0,0) to (cos a, sin a, 0).
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
// Right-handed rotation by angle about axis (normalised here; a zero axis gives the identity).
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle);

inline Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m.VectorTransform(v); }
inline Point3 VectorTransform(const Point3& v, const Matrix3& m) { return m.VectorTransform(v); }
inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
inline Point3& operator*=(Point3& p, const Matrix3& m) { return p = m.PointTransform(p); }
