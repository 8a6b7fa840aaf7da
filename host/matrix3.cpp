/*
 * Builds, composes and inverts affine transforms in row-vector form. The factory functions write
 * the rows directly; the rotate methods multiply by such a matrix on the right to act after the
 * current transform, or on the left to act before it. Scaling touches the rows in place instead of
 * forming a product. Inversion runs in double and falls back to undoing only the translation.
 */
#include "matrix3.h"

#include <cmath>

#include "quat.h"

Matrix3 TransMatrix(const Point3& t) {
    Matrix3 m(TRUE);
    m.SetTrans(t);
    return m;
}

Matrix3 ScaleMatrix(const Point3& s) {
    return Matrix3(Point3(s.x, 0.0f, 0.0f), Point3(0.0f, s.y, 0.0f), Point3(0.0f, 0.0f, s.z),
                   Point3(0.0f, 0.0f, 0.0f));
}

// Angles are in radians. At a quarter turn c = 0 and s = 1, so y maps to z and z to -y.
Matrix3 RotateXMatrix(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, c, s), Point3(0.0f, -s, c), Point3(0.0f, 0.0f, 0.0f));
}

// The minus sign sits in row 0 here: a quarter turn takes z to x and x to -z.
Matrix3 RotateYMatrix(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, 0.0f, -s), Point3(0.0f, 1.0f, 0.0f), Point3(s, 0.0f, c), Point3(0.0f, 0.0f, 0.0f));
}

Matrix3 RotateZMatrix(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 0.0f));
}

Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle) {
    Point3 u = Normalize(axis);
    // A zero axis has no direction to turn about, so it must leave before the general formula,
    // which would scale by cos(angle) instead.
    if (u.LengthSquared() == 0.0f) return Matrix3(TRUE);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    float x = u.x, y = u.y, z = u.z;
    // Row i is the image of the i-th axis (transpose of the column-vector Rodrigues matrix).
    return Matrix3(Point3(c + t * x * x, t * x * y + s * z, t * x * z - s * y),
                   Point3(t * x * y - s * z, c + t * y * y, t * y * z + s * x),
                   Point3(t * x * z + s * y, t * y * z - s * x, c + t * z * z),
                   Point3(0.0f, 0.0f, 0.0f));
}

// All three lengths are taken before any row is overwritten. Lengths are never negative, so a
// mirroring is lost too.
void Matrix3::NoRot() {
    Point3 s(m[0].Length(), m[1].Length(), m[2].Length());
    m[0] = Point3(s.x, 0.0f, 0.0f);
    m[1] = Point3(0.0f, s.y, 0.0f);
    m[2] = Point3(0.0f, 0.0f, s.z);
}

void Matrix3::NoScale() {
    // Each row is normalised separately, so shear between rows remains.
    for (int i = 0; i < 3; ++i) m[i] = Normalize(m[i]);
}

// The translation row turns as well: position (1,0,0) rotated a quarter turn about z becomes
// (0,1,0).
void Matrix3::RotateX(float angle) { *this = *this * RotateXMatrix(angle); }
void Matrix3::RotateY(float angle) { *this = *this * RotateYMatrix(angle); }
void Matrix3::RotateZ(float angle) { *this = *this * RotateZMatrix(angle); }

void Matrix3::Scale(const Point3& s, BOOL trans) {
    for (int i = 0; i < 3; ++i) m[i] = m[i] * s;
    if (trans) m[3] = m[3] * s;
}

// Only row 3 changes, because the new origin is the place where p lands under the current
// transform.
void Matrix3::PreTranslate(const Point3& p) { m[3] = PointTransform(p); }
void Matrix3::PreRotateX(float angle) { *this = RotateXMatrix(angle) * *this; }
void Matrix3::PreRotateY(float angle) { *this = RotateYMatrix(angle) * *this; }
void Matrix3::PreRotateZ(float angle) { *this = RotateZMatrix(angle) * *this; }

void Matrix3::PreScale(const Point3& s, BOOL trans) {
    for (int i = 0; i < 3; ++i) m[i] = m[i] * s[i];
    if (trans) m[3] = m[3] * s;
}

void Matrix3::SetRotate(const Quat& q) { q.MakeMatrix(*this, true); }

void Matrix3::Invert() { *this = Inverse(*this); }

Matrix3 Inverse(const Matrix3& a) {
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[i][j];
    auto cross = [](const double* u, const double* v, double* out) {
        out[0] = u[1] * v[2] - u[2] * v[1];
        out[1] = u[2] * v[0] - u[0] * v[2];
        out[2] = u[0] * v[1] - u[1] * v[0];
    };
    auto len = [](const double* u) { return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]); };
    double c[3][3];
    // The cross products of row pairs are the cofactors, which become the columns of the inverse
    // once divided by det.
    cross(r[1], r[2], c[0]);
    cross(r[2], r[0], c[1]);
    cross(r[0], r[1], c[2]);
    double det = r[0][0] * c[0][0] + r[0][1] * c[0][1] + r[0][2] * c[0][2];
    // Relative test: a uniformly tiny but well-shaped matrix is still invertible.
    double scale = len(r[0]) * len(r[1]) * len(r[2]);
    Matrix3 fallback(TRUE);
    fallback.SetTrans(-a.GetTrans());
    // The negated comparison also rejects NaN and zero-length rows. Three perpendicular rows of
    // length 1e-5 give det and scale both 1e-15, so they pass, where an absolute limit of 1e-12
    // would refuse them.
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-12 * scale)) return fallback;

    // Row i of the inverse is (c0[i], c1[i], c2[i]) / det.
    double inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inv[i][j] = c[j][i] / det;
    const Point3 t = a.GetTrans();
    double ti[3];
    // Solving p' = p*R + t for p gives a translation of -t times the inverse. With scale 2 and t.x
    // = 4, that is -(4 * 0.5) = -2.
    for (int j = 0; j < 3; ++j) ti[j] = -(t.x * inv[0][j] + t.y * inv[1][j] + t.z * inv[2][j]);

    Matrix3 out(Point3(inv[0][0], inv[0][1], inv[0][2]), Point3(inv[1][0], inv[1][1], inv[1][2]),
                Point3(inv[2][0], inv[2][1], inv[2][2]), Point3(ti[0], ti[1], ti[2]));
    // A value finite in double can still overflow when stored as float, so the stored result is
    // checked again.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(out[i][j])) return fallback;
    return out;
}
