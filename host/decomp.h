#pragma once
// Polar decomposition of an affine transform into translation, rotation and stretch.
#include "matrix3.h"
#include "point3.h"
#include "quat.h"

// In row-vector form the 3x3 part is  f * S * R  with S = Ur^T * diag(k) * Ur,
// Ur = rotation matrix of u, R = rotation matrix of q; t is the translation row.
// So a point is stretched by k along the axes turned by u, rotated by q,
// mirrored through the origin if f == -1, then translated by t.
struct AffineParts {
    Point3 t;  // translation
    Quat q;    // essential rotation
    Quat u;    // stretch rotation
    Point3 k;  // stretch factors (non-negative)
    float f;   // sign of the determinant, +1 or -1
};

void decomp_affine(const Matrix3& A, AffineParts* parts);
// Rebuilds the transform that decomp_affine took apart.
Matrix3 ComposeAffineParts(const AffineParts& parts);
