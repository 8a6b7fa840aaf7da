/*
 * Converts rotations between quaternions, matrices and axis-angle pairs, and combines and
 * interpolates them. Quaternions here turn left-handed and matrices act on row vectors; the matrix
 * constructor and MakeMatrix use matching signs, so a change to one needs the same change in the
 * other. Much of the work is done in double and rounded to float at the end. Degenerate input such
 * as a zero axis or a zero quaternion yields a fallback value instead of a division by zero.
 */
#include "quat.h"

#include <cmath>

namespace {

// The axis must already have unit length, or the result is not a unit quaternion.
Quat FromUnitAxis(double ux, double uy, double uz, double ang) {
    double s = std::sin(0.5 * ang), c = std::cos(0.5 * ang);
    return Quat(float(ux * s), float(uy * s), float(uz * s), float(c));
}

}  // namespace

Quat QFromAngAxis(float ang, const Point3& axis) {
    double ax = axis.x, ay = axis.y, az = axis.z;
    double len = std::sqrt(ax * ax + ay * ay + az * az);
    // Written as a negated comparison so that NaN is caught along with zero.
    if (!(len > 0.0) || !std::isfinite(len)) return Quat();
    return FromUnitAxis(ax / len, ay / len, az / len, ang);
}

Quat::Quat(const AngAxis& aa) { *this = QFromAngAxis(aa.angle, aa.axis); }

Quat::Quat(const Matrix3& mat) {
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        Point3 row = mat[i];
        double len = std::sqrt(double(row.x) * row.x + double(row.y) * row.y + double(row.z) * row.z);
        // Dividing each row by its length removes scale, even when it differs per axis. A row
        // without a usable length has no direction, so the whole result becomes identity.
        if (!(len > 0.0) || !std::isfinite(len)) {
            Identity();
            return;
        }
        for (int j = 0; j < 3; ++j) r[i][j] = row[j] / len;
    }
    // The host's quaternions turn left-handed: the quaternion of a right-handed rotation matrix is
    // that of the opposite turn.
    // Pick the largest of w, x, y, z to divide by (well conditioned for every angle).
    double tr = r[0][0] + r[1][1] + r[2][2];
    double q[4];  // x, y, z, w
    // For a rotation, 1 + tr is 4ww and 1 + r00 - r11 - r22 is 4xx, so comparing the trace with a
    // diagonal entry compares w with that component. The identity has trace 3, giving s = 4 and w
    // = 1; a half turn about x has trace -1 and goes to the other branch with i = 0.
    if (tr >= r[0][0] && tr >= r[1][1] && tr >= r[2][2]) {
        double s = 2.0 * std::sqrt(std::fmax(1.0 + tr, 0.0));
        if (s == 0.0) s = 1.0;  // only reachable for non-rotations
        q[3] = 0.25 * s;
        q[0] = (r[2][1] - r[1][2]) / s;
        q[1] = (r[0][2] - r[2][0]) / s;
        q[2] = (r[1][0] - r[0][1]) / s;
    } else {
        int i = 0;
        if (r[1][1] > r[i][i]) i = 1;
        if (r[2][2] > r[i][i]) i = 2;
        // Taking j and k in cyclic order gives the difference for w the right sign whichever axis
        // i is.
        int j = (i + 1) % 3, k = (i + 2) % 3;
        double s = 2.0 * std::sqrt(std::fmax(1.0 + r[i][i] - r[j][j] - r[k][k], 0.0));
        if (s == 0.0) s = 1.0;
        q[i] = 0.25 * s;
        q[3] = (r[k][j] - r[j][k]) / s;
        q[j] = (r[i][j] + r[j][i]) / s;
        q[k] = (r[i][k] + r[k][i]) / s;
    }
    // Rows that are not perpendicular give a quaternion off unit length, so it is normalised once
    // more.
    double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(n > 0.0) || !std::isfinite(n)) {
        Identity();
        return;
    }
    x = float(q[0] / n);
    y = float(q[1] / n);
    z = float(q[2] / n);
    w = float(q[3] / n);
}

Quat& Quat::Normalize() {
    double n = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
    if (!(n > 0.0) || !std::isfinite(n)) return Identity();
    x = float(x / n);
    y = float(y / n);
    z = float(z / n);
    w = float(w / n);
    return *this;
}

Quat Quat::Inverse() const {
    // Dividing by the squared length makes this a true inverse for any length: (0, 0, 0, 2) gives
    // w = 2 / 4 = 0.5, and the product is 1.
    float n = LengthSquared();
    if (!(n > 0.0f)) return Quat();
    return Quat(-x / n, -y / n, -z / n, w / n);
}

Quat Quat::operator*(const Quat& b) const {
    // Hamilton product this * b: with the left-handed matrices and row vectors, this turn
    // happens first.
    const Quat& p = *this;
    const Quat& q = b;
    return Quat(((p.w * q.x + p.x * q.w) + p.y * q.z) - p.z * q.y,
                ((p.w * q.y + p.y * q.w) + p.z * q.x) - p.x * q.z,
                ((p.w * q.z + p.z * q.w) + p.x * q.y) - p.y * q.x,
                ((p.w * q.w - p.x * q.x) - p.y * q.y) - p.z * q.z);
}

void Quat::MakeMatrix(Matrix3& m, bool keepTrans) const {
    float n = LengthSquared();
    // Dividing by the norm keeps slightly unnormalised input a pure rotation.
    float s = n > 0.0f ? 2.0f / n : 0.0f;
    // A quarter turn about z has z = w = 0.7071, so wz and zz are both 1 and row 0 becomes (0, -1,
    // 0): the x axis goes to -y.
    float xs = x * s, ys = y * s, zs = z * s;
    float wx = w * xs, wy = w * ys, wz = w * zs;
    float xx = x * xs, xy = x * ys, xz = x * zs;
    float yy = y * ys, yz = y * zs, zz = z * zs;
    // Read before the rows are overwritten.
    Point3 t = keepTrans ? m.GetTrans() : Point3(0.0f, 0.0f, 0.0f);
    // Left-handed, as the host's quaternions: the axis-angle pair (a, t) turns points by -t about a.
    m.SetRow(0, Point3(1.0f - (yy + zz), xy - wz, xz + wy));
    m.SetRow(1, Point3(xy + wz, 1.0f - (xx + zz), yz - wx));
    m.SetRow(2, Point3(xz - wy, yz + wx, 1.0f - (xx + yy)));
    m.SetRow(3, t);
}

AngAxis::AngAxis(const Quat& q) { AngAxisFromQ(q, &angle, axis); }

void AngAxisFromQ(const Quat& q, float* ang, Point3& axis) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    // q and -q are the same rotation. Making w non-negative limits the angle to 0 to pi: 270
    // degrees about z comes out as 90 degrees about -z.
    if (w < 0.0) { x = -x; y = -y; z = -z; w = -w; }
    double s = std::sqrt(x * x + y * y + z * z);
    if (!(s > 0.0) || !std::isfinite(s)) {
        *ang = 0.0f;
        // Without a turn the axis is arbitrary, but it still has to be a unit vector.
        axis = Point3::XAxis;
        return;
    }
    *ang = float(2.0 * std::atan2(s, w));
    axis = Point3(x / s, y / s, z / s);
}

Quat Slerp(const Quat& p, const Quat& qIn, float t) {
    double a[4] = {p.x, p.y, p.z, p.w};
    double b[4] = {qIn.x, qIn.y, qIn.z, qIn.w};
    double cosom = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A negative dot product means the long way round; negating one end gives the same rotation by
    // the shorter arc.
    if (cosom < 0.0) {
        cosom = -cosom;
        for (double& v : b) v = -v;
    }
    double k0, k1;
    if (cosom > 0.9999) {
        // Nearly parallel: sin(omega) is too small to divide by.
        k0 = 1.0 - t;
        k1 = t;
    } else {
        // The branch above has taken values over 0.9999, so acos stays within its domain and sinom
        // is not zero.
        double om = std::acos(cosom), sinom = std::sin(om);
        k0 = std::sin((1.0 - t) * om) / sinom;
        k1 = std::sin(t * om) / sinom;
    }
    Quat r(float(k0 * a[0] + k1 * b[0]), float(k0 * a[1] + k1 * b[1]), float(k0 * a[2] + k1 * b[2]),
           float(k0 * a[3] + k1 * b[3]));
    // The linear weights cut across the arc and shorten the result, so it is brought back to unit
    // length.
    return r.Normalize();
}

void RotateMatrix(Matrix3& m, const Quat& q) {
    Matrix3 r;
    q.MakeMatrix(r);
    // With row vectors the right-hand factor acts last, so the turn is applied after whatever m
    // already does.
    m = m * r;
}
