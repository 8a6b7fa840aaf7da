/*
 * Pins down the numeric conventions of the vector, matrix, quaternion, affine-part and box types.
 * Points are row vectors, so p * (m * b) applies m first, while a quaternion made from an axis and
 * angle turns the opposite way to RotAngleAxisMatrix. The small helpers at the top compare values
 * within an absolute tolerance, and the tests run tables of inputs or seeded random matrices
 * through them. Degenerate input gets its own cases: it has to end in a defined fallback, never in
 * NaN or infinity. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "host/max_math.h"

namespace {

// As a float this is not exactly pi, so a quarter or half turn leaves sines and cosines a little
// off 0 and 1. Results built from it are therefore compared with a tolerance.
constexpr float kPi = 3.14159265358979f;

// False for NaN as well as for infinity. The matrix overload also covers row 3, the translation,
// so a bad offset is caught too.
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool Finite(const Matrix3& m) { return Finite(m[0]) && Finite(m[1]) && Finite(m[2]) && Finite(m[3]); }

// The tolerance is absolute per component and does not grow with the values; callers working with
// large numbers have to scale eps themselves.
void ExpectNear(const Point3& a, const Point3& b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Goes through the three axis rows and then the translation row; the trace puts the failing row's
// index into the message.
void ExpectNear(const Matrix3& a, const Matrix3& b, float eps) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(a[i], b[i], eps);
    }
}

// Same rotation: q and -q are equivalent.
void ExpectSameQuat(const Quat& a, const Quat& b, float eps) {
    // A negative dot product means the two lie in opposite halves of the quaternion sphere, so b
    // is negated before comparing. For b = -a with unit a the dot is -1, s is -1, and the
    // components match again.
    float s = DotProd(a, b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, eps);
    EXPECT_NEAR(a.y, s * b.y, eps);
    EXPECT_NEAR(a.z, s * b.z, eps);
    EXPECT_NEAR(a.w, s * b.w, eps);
}

// Lets quaternion results be compared as matrices, where the sign ambiguity between q and -q
// disappears.
Matrix3 MatOf(const Quat& q) {
    Matrix3 m;
    q.MakeMatrix(m);
    return m;
}

// Draws rows until the determinant is clearly away from zero, because the rounding error of an
// inverse grows as the matrix nears singular. It advances the caller's generator, so successive
// calls give different matrices. The order in which the three d(rng) arguments are evaluated is
// unspecified, so no test should rely on particular sample values.
Matrix3 RandomAffine(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    Matrix3 m;
    do {
        for (int i = 0; i < 4; ++i) m.SetRow(i, Point3(d(rng), d(rng), d(rng)));
    } while (std::fabs(m.Determinant()) < 0.05f);
    return m;
}

// Runs the free and the member forms over the same inputs. Every result must be finite; direction
// and length are checked only where the squared length is a usable float.
TEST(Point3Test, NormalizeVariantsStayFiniteAndUnit) {
    struct Case {
        Point3 p;
        bool unit;  // false where the squares underflow or overflow
    };
    // The limits come from squaring. 1e-18 squared is 1e-36, still a normal float, so that case
    // must give a unit vector. 1e-20 squared is 1e-40, below the normal range and short of
    // precision; 1e-30 squared is 1e-60 and becomes 0; 1e20 squared is 1e40, beyond the largest
    // float of about 3.4e38.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, false},     {{3.0f, 4.0f, 12.0f}, true},     {{-1e-3f, 2e-3f, 0.0f}, true},
        {{1e-18f, 0.0f, 1e-18f}, true},  {{0.0f, -7.0f, 0.0f}, true},     {{1e-20f, 0.0f, 1e-20f}, false},
        {{1e-30f, -1e-30f, 0.0f}, false}, {{1e20f, 1e20f, -1e20f}, false},
    };
    for (const Case& c : cases) {
        const Point3& p = c.p;
        SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
        // p is const, so the member forms have to hand back their result instead of changing p in
        // place.
        for (Point3 n : {Normalize(p), FNormalize(p), p.Normalize(), p.FNormalize()}) {
            ASSERT_TRUE(Finite(n));
            if (p == Point3::Origin) {
                EXPECT_EQ(n, Point3::Origin);
            }
            // Past this point the length must be 1, which cannot be asked of a vector whose
            // squared length was lost.
            if (!c.unit) continue;
            EXPECT_NEAR(n.Length(), 1.0f, 1e-6f);
            // A positive dot product rules out a flipped result, and the near-zero cross product
            // rules out a tilted one. The cross product's size grows with p, hence the tolerance
            // relative to Length(p).
            EXPECT_GT(n % p, 0.0f);
            EXPECT_NEAR(Length(n ^ p), 0.0f, 1e-6f * Length(p));
        }
    }
    // Multiplies by the reciprocal rather than dividing.
    EXPECT_EQ(Normalize(Point3(3.0f, 4.0f, 0.0f)), Point3(3.0f * (1.0f / 5.0f), 4.0f * (1.0f / 5.0f), 0.0f));
}

// Fixes the operators' meaning: ^ is the right-handed cross product, % the dot product, and *
// between two points multiplies component by component.
TEST(Point3Test, CrossDotAndIndexing) {
    EXPECT_EQ(Point3::XAxis ^ Point3::YAxis, Point3::ZAxis);
    EXPECT_EQ(Point3::YAxis ^ Point3::ZAxis, Point3::XAxis);
    EXPECT_EQ(CrossProd(Point3::ZAxis, Point3::XAxis), Point3::YAxis);
    // These values are exact in binary, so plain equality works. The dot product is -4 + 10 + 1.5
    // = 7.5; the cross product is (-14, -12.5, 13), and its dot with a is -14 - 25 + 39 = 0.
    Point3 a(1.0f, 2.0f, 3.0f), b(-4.0f, 5.0f, 0.5f);
    EXPECT_EQ(DotProd(a, b), 7.5f);
    EXPECT_EQ((a ^ b) % a, 0.0f);
    EXPECT_EQ(2.0f * a, a * 2.0f);
    EXPECT_EQ(a * b, Point3(-4.0f, 10.0f, 1.5f));
    // Indexing has to return a reference, or this assignment would not reach a.y.
    a[1] = 9.0f;
    EXPECT_EQ(a, Point3(1.0f, 9.0f, 3.0f));
    EXPECT_EQ(Point3(1, 2, 3), Point3(1.0, 2.0, 3.0));
}

// The result holds the weights of p0, p1 and p2 in x, y and z. They sum to 1 even outside the
// triangle, where a weight may be negative: 2*p1 - p0 gives (-1, 2, 0). A point off the plane gets
// the weights of its perpendicular projection, as the case above the centroid shows.
TEST(BaryCoordsTest, TableOfPoints) {
    const Point3 p0(1.0f, 0.0f, 2.0f), p1(4.0f, 1.0f, 2.0f), p2(0.0f, 5.0f, 2.0f);
    struct Case {
        const char* name;
        Point3 p;
        Point3 expect;
    };
    const Point3 centroid = (p0 + p1 + p2) / 3.0f;
    const Case cases[] = {
        {"corner0", p0, {1.0f, 0.0f, 0.0f}},
        {"corner1", p1, {0.0f, 1.0f, 0.0f}},
        {"corner2", p2, {0.0f, 0.0f, 1.0f}},
        {"centroid", centroid, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {"edge01 midpoint", (p0 + p1) * 0.5f, {0.5f, 0.5f, 0.0f}},
        {"above centroid", centroid + Point3(0.0f, 0.0f, 3.0f), {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {"outside past p1", p1 * 2.0f - p0, {-1.0f, 2.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point3 b = BaryCoords(p0, p1, p2, c.p);
        ExpectNear(b, c.expect, 1e-5f);
        EXPECT_NEAR(b.x + b.y + b.z, 1.0f, 1e-5f);
    }
    // The answer for a triangle without area. Its components sum to -3, so it cannot be mistaken
    // for real weights, which sum to 1.
    const Point3 none(-1.0f, -1.0f, -1.0f);
    EXPECT_EQ(BaryCoords(p0, p0, p0, p0), none);
    EXPECT_EQ(BaryCoords(p0, p1, p1 * 2.0f - p0, p1), none);  // collinear
    // The 2D overload follows the same rule: 1*(0,0) - 0.5*(2,0) + 0.5*(0,2) = (-1,1).
    ExpectNear(BaryCoords(Point2(0, 0), Point2(2, 0), Point2(0, 2), Point2(-1, 1)), Point3(1.0f, -0.5f, 0.5f), 1e-6f);
}

// A default matrix is all zero, not identity. Positive angles turn counterclockwise about the
// axis, in the cycle X to Y, Y to Z, Z to X.
TEST(Matrix3Test, ConstructorsAndRotationHandedness) {
    EXPECT_EQ(Matrix3(), Matrix3(Point3::Origin, Point3::Origin, Point3::Origin, Point3::Origin));
    EXPECT_TRUE(Matrix3(TRUE).IsIdentity());
    EXPECT_FALSE(Matrix3(FALSE).IsIdentity());
    struct Case {
        Matrix3 m;
        Point3 axis, from, to;
    };
    const float q = 0.5f * kPi;
    const Case cases[] = {
        {RotateXMatrix(q), Point3::XAxis, Point3::YAxis, Point3::ZAxis},
        {RotateYMatrix(q), Point3::YAxis, Point3::ZAxis, Point3::XAxis},
        {RotateZMatrix(q), Point3::ZAxis, Point3::XAxis, Point3::YAxis},
    };
    // Besides the turn itself, the axis must stay where it is, and RotAngleAxisMatrix must agree
    // although its axis has length 3, so callers need not normalize it.
    for (const Case& c : cases) {
        ExpectNear(c.from * c.m, c.to, 1e-6f);
        ExpectNear(c.axis * c.m, c.axis, 1e-6f);
        ExpectNear(c.m, RotAngleAxisMatrix(c.axis * 3.0f, q), 1e-6f);
    }
    ExpectNear(Point3::XAxis * RotateZMatrix(0.3f), Point3(std::cos(0.3f), std::sin(0.3f), 0.0f), 1e-7f);
    // A zero axis has no direction to turn about, so the result is identity whatever the angle.
    EXPECT_TRUE(RotAngleAxisMatrix(Point3::Origin, 1.0f).IsIdentity());
}

// Checks that the in-place operations equal a product with the matching elementary matrix: the
// plain ones multiply on the right, the Pre ones on the left.
TEST(Matrix3Test, ProductOrderAndIncrementalOps) {
    std::mt19937 rng(7);
    const Matrix3 m = RandomAffine(rng), b = RandomAffine(rng);
    const Point3 p(0.3f, -1.2f, 2.0f);
    ExpectNear(p * (m * b), (p * m) * b, 1e-4f);
    ExpectNear(p * TransMatrix(Point3(1, 2, 3)), p + Point3(1, 2, 3), 1e-6f);
    // VectorTransform leaves the translation out, which is the same as transforming the point and
    // subtracting the translation row.
    ExpectNear(VectorTransform(m, p), p * m - m.GetTrans(), 1e-5f);

    // The lambdas below repeat these numbers because op is a plain function pointer and a
    // capturing lambda cannot convert to one. Change both places together.
    const Point3 t(1.5f, -2.0f, 0.25f), s(2.0f, -0.5f, 3.0f);
    struct Case {
        const char* name;
        void (*op)(Matrix3&);
        Matrix3 post;  // m*post for post-ops; pre-ops use pre*m
        bool pre;
    };
    const Case cases[] = {
        {"Translate", [](Matrix3& x) { x.Translate(Point3(1.5f, -2.0f, 0.25f)); }, TransMatrix(t), false},
        {"RotateX", [](Matrix3& x) { x.RotateX(0.7f); }, RotateXMatrix(0.7f), false},
        {"RotateY", [](Matrix3& x) { x.RotateY(0.7f); }, RotateYMatrix(0.7f), false},
        {"RotateZ", [](Matrix3& x) { x.RotateZ(0.7f); }, RotateZMatrix(0.7f), false},
        {"Scale+trans", [](Matrix3& x) { x.Scale(Point3(2.0f, -0.5f, 3.0f), TRUE); }, ScaleMatrix(s), false},
        {"PreTranslate", [](Matrix3& x) { x.PreTranslate(Point3(1.5f, -2.0f, 0.25f)); }, TransMatrix(t), true},
        {"PreRotateX", [](Matrix3& x) { x.PreRotateX(0.7f); }, RotateXMatrix(0.7f), true},
        {"PreRotateY", [](Matrix3& x) { x.PreRotateY(0.7f); }, RotateYMatrix(0.7f), true},
        {"PreRotateZ", [](Matrix3& x) { x.PreRotateZ(0.7f); }, RotateZMatrix(0.7f), true},
        {"PreScale", [](Matrix3& x) { x.PreScale(Point3(2.0f, -0.5f, 3.0f)); }, ScaleMatrix(s), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // op works in place, so each case starts from a new copy of m.
        Matrix3 x = m;
        c.op(x);
        ExpectNear(x, c.pre ? c.post * m : m * c.post, 1e-5f);
    }
}

// Scale multiplies each row component by component: (1,2,3) by (2,3,4) is (2,6,12). The
// translation (10,11,12) stays as it is by default and becomes (20,33,48) when the second argument
// is TRUE.
TEST(Matrix3Test, ScaleTouchesTranslationOnlyWhenAsked) {
    const Matrix3 m(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9), Point3(10, 11, 12));
    Matrix3 a = m, b = m;
    a.Scale(Point3(2, 3, 4));
    b.Scale(Point3(2, 3, 4), TRUE);
    EXPECT_EQ(a, Matrix3(Point3(2, 6, 12), Point3(8, 15, 24), Point3(14, 24, 36), Point3(10, 11, 12)));
    EXPECT_EQ(b, Matrix3(Point3(2, 6, 12), Point3(8, 15, 24), Point3(14, 24, 36), Point3(20, 33, 48)));
    Matrix3 c = m;
    c.NoTrans();
    EXPECT_EQ(c.GetTrans(), Point3::Origin);
    c.SetTranslate(Point3(1, 1, 1));
    EXPECT_EQ(c.GetRow(3), Point3(1, 1, 1));
}

// Multiplies from both sides. The loose tolerance allows for samples whose determinant is as small
// as 0.05.
TEST(Matrix3Test, InverseOfRandomAffineMatrices) {
    std::mt19937 rng(12345);
    for (int n = 0; n < 200; ++n) {
        Matrix3 m = RandomAffine(rng);
        ExpectNear(m * Inverse(m), Matrix3(TRUE), 2e-3f);
        ExpectNear(Inverse(m) * m, Matrix3(TRUE), 2e-3f);
        // Stops at the first bad sample and names it, instead of repeating similar failures up to
        // 200 times.
        if (HasFailure()) {
            ADD_FAILURE() << "at sample " << n;
            return;
        }
    }
    // Tiny but well-conditioned matrices are not treated as singular.
    Matrix3 tiny = ScaleMatrix(Point3(1e-6f, 2e-6f, 1e-6f));
    // The determinant here is about 2e-18, so a singularity test against a fixed small number
    // would reject this matrix. The middle entry inverts to 1 / 2e-6 = 5e5.
    ExpectNear(Inverse(tiny).GetRow(1), Point3(0.0f, 5e5f, 0.0f), 0.1f);
}

// The cases have rank 0, 1, 2 and 2. In the last one the rows are evenly spaced, so the
// determinant -3 + 12 - 9 cancels to 0.
TEST(Matrix3Test, InverseOfSingularMatricesIsFiniteFallback) {
    const Point3 t(1, -2, 3);
    const Matrix3 cases[] = {
        Matrix3(Point3::Origin, Point3::Origin, Point3::Origin, t),
        Matrix3(Point3(1, 2, 3), Point3(2, 4, 6), Point3(-1, -2, -3), t),
        Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0), t),
        Matrix3(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, 9), t),
    };
    // The fallback treats the linear part as identity and still undoes the translation, so t =
    // (1,-2,3) gives (-1,2,-3).
    Matrix3 expect(TRUE);
    expect.SetTrans(-t);
    for (const Matrix3& m : cases) {
        Matrix3 inv = Inverse(m);
        EXPECT_TRUE(Finite(inv));
        EXPECT_EQ(inv, expect);
    }
}

// The axis may have any nonzero length; the angle is in radians.
struct RotCase {
    Point3 axis;
    float angle;
};
// Covers no turn, exact half turns, where w = cos(a/2) is about 0 and the matrix trace about -1,
// and 4.5 radians, which lies beyond a half turn. The two quaternion tests below share this table.
const RotCase kRotations[] = {
    {{0, 0, 1}, 0.0f},       {{1, 0, 0}, 0.5f},      {{0, 2, 0}, -1.2f},      {{1, 1, 1}, 2.0f},
    {{0.3f, -0.7f, 0.2f}, 3.0f}, {{1, 0, 0}, kPi},   {{0, 1, 0}, kPi},        {{0, 0, 1}, kPi},
    {{1, -2, 0.5f}, kPi},    {{0.2f, 0.1f, -1}, 3.1f}, {{-1, 0.5f, 0.5f}, 4.5f},
};

// Compares each quaternion with the axis-angle matrix, with the rotation formula worked out by
// hand, and with itself after a round trip through a matrix and back through an angle and axis.
TEST(QuatTest, MatchesAxisAngleMatrixAndRoundTrips) {
    for (const RotCase& c : kRotations) {
        SCOPED_TRACE(testing::Message() << c.axis.x << " " << c.axis.y << " " << c.axis.z << " a=" << c.angle);
        Quat q(AngAxis(c.axis, c.angle));
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-6f);
        Matrix3 m = MatOf(q);
        // The host's quaternions turn left-handed: (axis, a) is the matrix turn by -a.
        ExpectNear(m, RotAngleAxisMatrix(c.axis, -c.angle), 2e-6f);
        Point3 u = Normalize(c.axis);
        // Crossing u with a world axis gives a perpendicular vector. Y is used when u lies close
        // to X, since the cross product would then be nearly zero.
        Point3 v = Normalize(u ^ (std::fabs(u.x) < 0.9f ? Point3::XAxis : Point3::YAxis));
        // For v perpendicular to the unit axis u, a turn by +a is v*cos(a) + (u^v)*sin(a); the
        // minus sign here is the left-handed turn.
        ExpectNear(v * m, v * std::cos(c.angle) - (u ^ v) * std::sin(c.angle), 2e-6f);
        ExpectSameQuat(Quat(m), q, 2e-6f);
        ExpectSameQuat(QFromAngAxis(c.angle, c.axis), q, 0.0f);
        // Scale must not leak into the rotation.
        ExpectSameQuat(Quat(ScaleMatrix(Point3(3.0f, 0.5f, 7.0f)) * m), q, 2e-6f);

        float ang;
        Point3 ax;
        // The angle comes back within 0 to pi, so 4.5 becomes 2*pi - 4.5, about 1.78, about the
        // reversed axis. The check therefore rebuilds the matrix instead of comparing with the
        // case's own axis and angle.
        AngAxisFromQ(q, &ang, ax);
        EXPECT_GE(ang, 0.0f);
        EXPECT_LE(ang, kPi + 1e-6f);
        ExpectNear(RotAngleAxisMatrix(ax, -ang), m, 2e-6f);
    }
}

// Pairs every rotation with every other and itself, 121 pairs. Quaternion products must run in the
// same order as matrix products: qa * qb turns by qa first.
TEST(QuatTest, CompositionAndRotateMatrixAgreeWithMatrices) {
    std::mt19937 rng(99);
    const Matrix3 base = RandomAffine(rng);
    for (const RotCase& a : kRotations)
        for (const RotCase& b : kRotations) {
            Quat qa(AngAxis(a.axis, a.angle)), qb(AngAxis(b.axis, b.angle));
            ExpectNear(MatOf(qa * qb), MatOf(qa) * MatOf(qb), 4e-6f);
            ExpectNear(MatOf(qa * qa.Inverse()), Matrix3(TRUE), 2e-6f);
            // RotateMatrix changes its argument, so base is copied. The turn is multiplied on the
            // right, which also swings the translation around the origin.
            Matrix3 m = base;
            RotateMatrix(m, qb);
            ExpectNear(m, base * RotAngleAxisMatrix(b.axis, -b.angle), 2e-5f);
            if (HasFailure()) return;
        }
    // SetRotate replaces the rotation but must keep the translation (4,5,6).
    Matrix3 r = TransMatrix(Point3(4, 5, 6));
    r.SetRotate(QFromAngAxis(0.5f, Point3::ZAxis));
    ExpectNear(r, RotateZMatrix(-0.5f) * TransMatrix(Point3(4, 5, 6)), 1e-6f);
}

// A missing axis, a zero matrix, a matrix with one zero row and a zero quaternion all count as no
// turn, so callers get a usable rotation.
TEST(QuatTest, DegenerateInputsGiveIdentity) {
    EXPECT_TRUE(Quat(AngAxis(Point3::Origin, 1.0f)).IsIdentity());
    EXPECT_TRUE(Quat(Matrix3()).IsIdentity());
    EXPECT_TRUE(Quat(Matrix3(Point3::XAxis, Point3::Origin, Point3::ZAxis, Point3::Origin)).IsIdentity());
    Quat z(0, 0, 0, 0);
    EXPECT_TRUE(z.Normalize().IsIdentity());
    // The braces matter: with Quat() this line would declare a function.
    AngAxis aa(Quat{});
    EXPECT_EQ(aa.angle, 0.0f);
    EXPECT_TRUE(Finite(aa.axis));
}

// Interpolation is linear in the angle: halfway between 0.2 and 1.4 is 0.8, and a quarter of the
// way is 0.2 + 0.25 * 1.2 = 0.5.
TEST(QuatTest, SlerpEndpointsAndMidpoint) {
    Quat a = QFromAngAxis(0.2f, Point3::ZAxis), b = QFromAngAxis(1.4f, Point3::ZAxis);
    ExpectSameQuat(Slerp(a, b, 0.0f), a, 1e-6f);
    ExpectSameQuat(Slerp(a, b, 1.0f), b, 1e-6f);
    ExpectSameQuat(Slerp(a, b, 0.5f), QFromAngAxis(0.8f, Point3::ZAxis), 1e-6f);
    // Takes the short way even when the second end is given with the other sign.
    ExpectSameQuat(Slerp(a, -b, 0.25f), QFromAngAxis(0.5f, Point3::ZAxis), 1e-6f);
}

// Builds matrices as scale, then rotation, then translation, and expects the parts back: t the
// translation, f the sign, q the rotation, and k the stretch factors along the axes given by u.
TEST(DecompAffineTest, RecoversScaleRotationAndTranslation) {
    struct Case {
        Point3 scale, axis;
        float angle;
        Point3 trans;
    };
    const Case cases[] = {
        {{1, 1, 1}, {0, 0, 1}, 0.0f, {0, 0, 0}},
        {{2, 3, 4}, {0, 0, 1}, 0.7f, {1, 2, 3}},
        {{0.5f, 5, 1.5f}, {1, 1, 0}, 2.0f, {-4, 0, 10}},
        {{3, 3, 3}, {0.2f, -1, 0.4f}, -1.0f, {0, 7, 0}},
        {{100, 0.01f, 1}, {1, 2, 3}, 3.0f, {5, 5, 5}},
        {{1, 2, 2}, {0, 1, 0}, kPi, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale.x << " " << c.scale.y << " " << c.scale.z << " a=" << c.angle);
        Matrix3 rot = RotAngleAxisMatrix(c.axis, c.angle);
        Matrix3 m = ScaleMatrix(c.scale) * rot * TransMatrix(c.trans);
        AffineParts ap;
        decomp_affine(m, &ap);
        EXPECT_EQ(ap.t, c.trans);
        EXPECT_EQ(ap.f, 1.0f);
        // Equal stretch factors may come in any axes; compare the stretch itself.
        Matrix3 ur = MatOf(ap.u);
        // Transposing a rotation inverts it, so urT * K * ur is the stretch expressed in the
        // original axes.
        Matrix3 urT(ur.GetColumn3(0), ur.GetColumn3(1), ur.GetColumn3(2), Point3::Origin);
        ExpectNear(urT * ScaleMatrix(ap.k) * ur, ScaleMatrix(c.scale), 2e-4f * c.scale.x);
        // With equal factors, as in (1,2,2), the stretch axes are not unique, so k is compared
        // directly only when the three differ.
        if (c.scale.x != c.scale.y && c.scale.y != c.scale.z && c.scale.x != c.scale.z)
            ExpectNear(ap.k, c.scale, 2e-5f * 100.0f);
        ExpectNear(MatOf(ap.q), rot, 1e-5f);
        ExpectNear(ComposeAffineParts(ap), m, 1e-4f * 100.0f);
    }
}

// f is -1 when the linear part mirrors: one or three negative scales flip it, two cancel out.
// Matrices with determinant zero report +1.
TEST(DecompAffineTest, MirrorShearAndSingularMatrices) {
    struct Case {
        const char* name;
        Matrix3 m;
        float f;
    };
    const Matrix3 rot = RotAngleAxisMatrix(Point3(1, -1, 2), 0.9f);
    const Point3 t(3, -1, 2);
    Matrix3 shear(Point3(1, 0.5f, 0), Point3(0, 1, 0), Point3(0.3f, 0, 2), t);
    // In the last case the zero scale comes after the translation and wipes it out too, leaving a
    // matrix of zeros.
    const Case cases[] = {
        {"mirror x", ScaleMatrix(Point3(-1, 2, 3)) * rot * TransMatrix(t), -1.0f},
        {"mirror all", ScaleMatrix(Point3(-2, -2, -0.5f)) * rot * TransMatrix(t), -1.0f},
        {"two mirrors", ScaleMatrix(Point3(-2, -3, 1)) * rot * TransMatrix(t), 1.0f},
        {"shear", shear * rot, 1.0f},
        {"flat", ScaleMatrix(Point3(2, 3, 0)) * rot * TransMatrix(t), 1.0f},
        {"line", ScaleMatrix(Point3(0, 3, 0)) * rot * TransMatrix(t), 1.0f},
        {"zero", TransMatrix(t) * ScaleMatrix(Point3::Origin) , 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AffineParts ap;
        decomp_affine(c.m, &ap);
        EXPECT_EQ(ap.f, c.f);
        EXPECT_TRUE(Finite(ap.k) && Finite(MatOf(ap.q)) && Finite(MatOf(ap.u)));
        // The stretch factors stay non-negative because the mirroring lives in f; q must be a
        // proper rotation even for the singular cases, hence determinant +1.
        EXPECT_GE(std::fmin(ap.k.x, std::fmin(ap.k.y, ap.k.z)), 0.0f);
        EXPECT_NEAR(MatOf(ap.q).Determinant(), 1.0f, 1e-5f);
        ExpectNear(ComposeAffineParts(ap), c.m, 1e-5f);
    }
    AffineParts ap;
    decomp_affine(ScaleMatrix(Point3(-1, 2, 3)) * rot, &ap);
    // Checks the product, which does not depend on the order of the factors: |-1 * 2 * 3| = 6.
    Point3 k = ap.k;
    EXPECT_NEAR(k.x * k.y * k.z, 6.0f, 1e-4f);
}

// The corner index is a bit mask: bit 0 picks the larger x, bit 1 the larger y, bit 2 the larger
// z. Corner 5 is binary 101, so (10, 1, 12).
TEST(Box3Test, CornerOrderAndExtension) {
    const Box3 b(Point3(0, 1, 2), Point3(10, 11, 12));
    const Point3 corners[8] = {{0, 1, 2},  {10, 1, 2},  {0, 11, 2},  {10, 11, 2},
                               {0, 1, 12}, {10, 1, 12}, {0, 11, 12}, {10, 11, 12}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], corners[i]) << i;
    EXPECT_EQ(b.Center(), Point3(5, 6, 7));
    EXPECT_EQ(b.Width(), Point3(10, 10, 10));
    // Points on the boundary count as inside.
    EXPECT_TRUE(b.Contains(Point3(10, 1, 7)));
    EXPECT_FALSE(b.Contains(Point3(10.5f, 1, 7)));

    Box3 e;
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_FALSE(e.Contains(Point3::Origin));
    // Adding an empty box changes nothing, while the first point sets both corners, giving a box
    // of zero size that is no longer empty.
    e += Box3();
    EXPECT_TRUE(e.IsEmpty());
    e += Point3(1, -1, 0);
    EXPECT_FALSE(e.IsEmpty());
    EXPECT_EQ(e.pmin, Point3(1, -1, 0));
    EXPECT_EQ(e.pmax, Point3(1, -1, 0));
    e += b;
    EXPECT_EQ(e.pmin, Point3(0, -1, 0));
    EXPECT_EQ(e.pmax, Point3(10, 11, 12));
}

// The quarter turn sends (x, y) to (-y, x), so pmin lands at x = 10 and pmax at x = 10 - 2 = 8.
// The bounds must be sorted anew, and an empty box must not gain extent by being transformed.
TEST(Box3Test, TransformBoundsAllCorners) {
    Box3 b(Point3(0, 0, 0), Point3(1, 2, 3));
    Box3 r = b * (RotateZMatrix(0.5f * kPi) * TransMatrix(Point3(10, 0, 0)));
    ExpectNear(r.pmin, Point3(8, 0, 0), 1e-6f);
    ExpectNear(r.pmax, Point3(10, 1, 3), 1e-6f);
    EXPECT_TRUE((Box3() * RotateXMatrix(1.0f)).IsEmpty());
}

// Both edges are included, so the width is right - left + 1: from -2 to 5 that is 8, and a single
// point has size 1. An empty box is a special case with width 0, kept with right less than left.
TEST(Box2Test, EmptyExtendAndSize) {
    Box2 r;
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.w(), 0);
    r += IPoint2(5, 7);
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_EQ(r.w(), 1);
    EXPECT_EQ(r.h(), 1);
    r += IPoint2(-2, 10);
    EXPECT_EQ(r, Box2(IPoint2(-2, 7), IPoint2(5, 10)));
    EXPECT_EQ(r.w(), 8);
    EXPECT_EQ(r.h(), 4);
    r.SetEmpty();
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_LT(r.right, r.left);
    Rect flipped(IPoint2(4, 4), IPoint2(1, 2));
    flipped.Rectify();
    EXPECT_EQ(flipped, Box2(IPoint2(1, 2), IPoint2(4, 4)));
}

}  // namespace
