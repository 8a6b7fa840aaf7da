// Shoemake-style polar decomposition: the 3x3 part M (row-vector form) is split
// as M = S * Q with S symmetric positive semi-definite and Q orthogonal; the
// sign of det Q becomes f, and S is diagonalised by Jacobi rotations.
#include "decomp.h"

#include <cmath>

namespace {

struct M3 {
    double a[3][3];
    double* operator[](int i) { return a[i]; }
    const double* operator[](int i) const { return a[i]; }
};

M3 Ident() {
    M3 r{};
    r[0][0] = r[1][1] = r[2][2] = 1.0;
    return r;
}

M3 Mul(const M3& x, const M3& y) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = x[i][0] * y[0][j] + x[i][1] * y[1][j] + x[i][2] * y[2][j];
    return r;
}

M3 Transpose(const M3& x) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = x[j][i];
    return r;
}

void Cross(const double* u, const double* v, double* out) {
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

double Dot(const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

double Det(const M3& x) {
    double c[3];
    Cross(x[1], x[2], c);
    return Dot(x[0], c);
}

// Transposed inverse times the determinant: rows are cross products of the rows.
M3 Cofactor(const M3& x) {
    M3 r{};
    Cross(x[1], x[2], r[0]);
    Cross(x[2], x[0], r[1]);
    Cross(x[0], x[1], r[2]);
    return r;
}

double NormInf(const M3& x) {
    double n = 0.0;
    for (int i = 0; i < 3; ++i) n = std::fmax(n, std::fabs(x[i][0]) + std::fabs(x[i][1]) + std::fabs(x[i][2]));
    return n;
}

double Norm1(const M3& x) { return NormInf(Transpose(x)); }

double RowLen(const double* u) { return std::sqrt(Dot(u, u)); }

// Scaled Newton iteration Q <- (g Q + Q^-T / g) / 2, which converges to the
// orthogonal polar factor. Fails for (numerically) singular input.
bool PolarNewton(const M3& m, M3& q) {
    q = m;
    double scale = RowLen(m[0]) * RowLen(m[1]) * RowLen(m[2]);
    for (int iter = 0; iter < 100; ++iter) {
        M3 c = Cofactor(q);
        double det = Dot(q[0], c[0]);
        if (!std::isfinite(det) || !(std::fabs(det) > 1e-12 * scale)) return false;
        double g = std::sqrt(std::sqrt((Norm1(c) * NormInf(c)) / (Norm1(q) * NormInf(q))) / std::fabs(det));
        double g1 = 0.5 * g, g2 = 0.5 / (g * det);
        M3 next{};
        double diff = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                next[i][j] = g1 * q[i][j] + g2 * c[i][j];
                diff = std::fmax(diff, std::fabs(next[i][j] - q[i][j]));
            }
        q = next;
        scale = 1.0;  // q is near-orthogonal from here on
        if (diff <= 1e-13) return true;
    }
    return false;
}

// Symmetric eigen-decomposition by cyclic Jacobi: s == v * diag(eig) * v^T,
// eigenvectors in the columns of v.
void Jacobi(M3 s, M3& v, double eig[3]) {
    v = Ident();
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = s[0][1] * s[0][1] + s[0][2] * s[0][2] + s[1][2] * s[1][2];
        if (off == 0.0) break;
        for (const auto& pq : pairs) {
            int p = pq[0], q = pq[1];
            double apq = s[p][q];
            if (apq == 0.0) continue;
            // Negligible coupling: rotating would mix axes of (nearly) equal
            // stretch for no gain.
            if (std::fabs(apq) <= 1e-15 * (std::fabs(s[p][p]) + std::fabs(s[q][q]))) {
                s[p][q] = s[q][p] = 0.0;
                continue;
            }
            double theta = (s[q][q] - s[p][p]) / (2.0 * apq);
            double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
            double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
            M3 j = Ident();
            j[p][p] = c;
            j[q][q] = c;
            j[p][q] = sn;
            j[q][p] = -sn;
            s = Mul(Transpose(j), Mul(s, j));
            s[p][q] = s[q][p] = 0.0;
            v = Mul(v, j);
        }
    }
    for (int i = 0; i < 3; ++i) eig[i] = s[i][i];
}

void Normalize3(double* u) {
    double l = RowLen(u);
    for (int i = 0; i < 3; ++i) u[i] /= l;
}

// Polar factors through the SVD m = W diag(sigma) V^T; handles rank deficiency
// by completing W to a right-handed basis (the polar factor is not unique then).
void PolarSvd(const M3& m, M3& q, M3& s) {
    M3 v;
    double lam[3];
    Jacobi(Mul(Transpose(m), m), v, lam);
    int order[3] = {0, 1, 2};
    for (int a = 0; a < 2; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (lam[order[b]] > lam[order[a]]) {
                int t = order[a];
                order[a] = order[b];
                order[b] = t;
            }
    double sigma[3], vv[3][3], w[3][3];
    for (int i = 0; i < 3; ++i) {
        sigma[i] = std::sqrt(std::fmax(lam[order[i]], 0.0));
        for (int r = 0; r < 3; ++r) vv[i][r] = v[r][order[i]];
    }
    double tol = 1e-10 * sigma[0];
    int rank = 0;
    while (rank < 3 && sigma[rank] > tol) ++rank;
    for (int i = 0; i < rank; ++i) {
        for (int r = 0; r < 3; ++r) w[i][r] = Dot(m[r], vv[i]);
        for (int k = 0; k < i; ++k) {
            double d = Dot(w[i], w[k]);
            for (int r = 0; r < 3; ++r) w[i][r] -= d * w[k][r];
        }
        Normalize3(w[i]);
    }
    if (rank == 0) {
        for (int r = 0; r < 3; ++r) w[0][r] = vv[0][r];
    }
    if (rank <= 1) {
        int small = 0;
        for (int r = 1; r < 3; ++r)
            if (std::fabs(w[0][r]) < std::fabs(w[0][small])) small = r;
        double e[3] = {0.0, 0.0, 0.0};
        e[small] = 1.0;
        Cross(w[0], e, w[1]);
        Normalize3(w[1]);
    }
    if (rank <= 2) {
        Cross(w[0], w[1], w[2]);
        Normalize3(w[2]);
    }
    auto build = [&]() {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) q[a][b] = w[0][a] * vv[0][b] + w[1][a] * vv[1][b] + w[2][a] * vv[2][b];
    };
    build();
    if (rank < 3 && Det(q) < 0.0) {
        for (int r = 0; r < 3; ++r) w[2][r] = -w[2][r];
        build();
    }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            s[a][b] = sigma[0] * w[0][a] * w[0][b] + sigma[1] * w[1][a] * w[1][b] + sigma[2] * w[2][a] * w[2][b];
}

Matrix3 ToMatrix3(const M3& x) {
    return Matrix3(Point3(x[0][0], x[0][1], x[0][2]), Point3(x[1][0], x[1][1], x[1][2]),
                   Point3(x[2][0], x[2][1], x[2][2]), Point3(0.0f, 0.0f, 0.0f));
}

}  // namespace

void decomp_affine(const Matrix3& A, AffineParts* parts) {
    M3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = A[i][j];
    parts->t = A.GetTrans();

    M3 q, s;
    if (PolarNewton(m, q)) {
        s = Mul(m, Transpose(q));
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) s[i][j] = s[j][i] = 0.5 * (s[i][j] + s[j][i]);
    } else {
        PolarSvd(m, q, s);
    }

    double det = Det(q);
    parts->f = det < 0.0 ? -1.0f : 1.0f;
    if (det < 0.0)
        for (auto& row : q.a)
            for (double& e : row) e = -e;
    parts->q = Quat(ToMatrix3(q));

    M3 v;
    double k[3];
    Jacobi(s, v, k);
    if (Det(v) < 0.0)
        for (int r = 0; r < 3; ++r) v[r][2] = -v[r][2];
    // Rows of the stretch rotation's matrix are the stretch axes.
    parts->u = Quat(ToMatrix3(Transpose(v)));
    parts->k = Point3(std::fmax(k[0], 0.0), std::fmax(k[1], 0.0), std::fmax(k[2], 0.0));
}

Matrix3 ComposeAffineParts(const AffineParts& parts) {
    Matrix3 ur, r;
    parts.u.MakeMatrix(ur);
    parts.q.MakeMatrix(r);
    Matrix3 urT(ur.GetColumn3(0), ur.GetColumn3(1), ur.GetColumn3(2), Point3(0.0f, 0.0f, 0.0f));
    Matrix3 out = urT * ScaleMatrix(parts.k) * ur * r;
    for (int i = 0; i < 3; ++i) out.SetRow(i, out.GetRow(i) * parts.f);
    out.SetTrans(parts.t);
    return out;
}
