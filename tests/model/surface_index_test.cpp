// The index against the face loop, bit for bit: meshes built to hit the tie-breaks and the
// tolerances (duplicates, ridges, shared edges, coplanar grids, slivers, far-off coordinates) and
// query points on, near and far from them, then whole growth runs root by root. Every case runs
// with each backend built in: our tree and, when available, Embree over the same boxes.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "host/crt_rand.h"
#include "model/surface_index.h"
#include "model/surface_index_detail.h"
#include "model/surface_queries.h"
#include "model_fixtures.h"

using fixtures::sameBits;

namespace {

struct Soup {
    std::vector<Point3> verts;
    std::vector<std::array<DWORD, 3>> faces;
    DWORD add(const Point3& p) {
        verts.push_back(p);
        return static_cast<DWORD>(verts.size() - 1);
    }
    void tri(const Point3& a, const Point3& b, const Point3& c) { faces.push_back({add(a), add(b), add(c)}); }
    Mesh mesh() const {
        Mesh m;
        m.verts = verts;
        m.setNumFaces(static_cast<int>(faces.size()));
        for (size_t i = 0; i < faces.size(); ++i) m.faces[i].setVerts(faces[i][0], faces[i][1], faces[i][2]);
        return m;
    }
};

float uni(std::mt19937& r, float a, float b) { return std::uniform_real_distribution<float>(a, b)(r); }
Point3 randomUnit(std::mt19937& r) {
    for (;;) {
        Point3 p(uni(r, -1, 1), uni(r, -1, 1), uni(r, -1, 1));
        float l = Length(p);
        if (l > 0.1f && l <= 1.0f) return p / l;
    }
}

// Random triangles in a unit cube, every fifth one repeated exactly and every seventh with its
// corners reversed (the same plane facing the other way).
Soup randomSoup(unsigned seed, int n) {
    std::mt19937 r(seed);
    Soup s;
    for (int i = 0; i < n; ++i) {
        Point3 a(uni(r, 0, 1), uni(r, 0, 1), uni(r, 0, 1));
        Point3 b = a + Point3(uni(r, -0.2f, 0.2f), uni(r, -0.2f, 0.2f), uni(r, -0.2f, 0.2f));
        Point3 c = a + Point3(uni(r, -0.2f, 0.2f), uni(r, -0.2f, 0.2f), uni(r, -0.2f, 0.2f));
        s.tri(a, b, c);
        if (i % 5 == 0) s.faces.push_back(s.faces.back());
        if (i % 7 == 0) s.faces.push_back({s.faces.back()[0], s.faces.back()[2], s.faces.back()[1]});
    }
    return s;
}

// Axis-aligned walls of a box split into a grid of coplanar triangles with shared vertices, both
// diagonals alternating, so that feet land on shared edges and vertices.
Soup gridBox(int cells, float size) {
    Soup s;
    const float h = size / static_cast<float>(cells);
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            auto at = [&](int i, int j) {
                Point3 p;
                p[axis] = side ? size : 0.0f;
                p[(axis + 1) % 3] = static_cast<float>(i) * h;
                p[(axis + 2) % 3] = static_cast<float>(j) * h;
                return p;
            };
            for (int i = 0; i < cells; ++i)
                for (int j = 0; j < cells; ++j) {
                    Point3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                    // Outward normals: flip the winding on the lower side.
                    bool flip = side == 0;
                    if ((i + j) % 2) {
                        flip ? s.tri(a, c, b) : s.tri(a, b, c);
                        flip ? s.tri(a, d, c) : s.tri(a, c, d);
                    } else {
                        flip ? s.tri(a, d, b) : s.tri(a, b, d);
                        flip ? s.tri(b, d, c) : s.tri(b, c, d);
                    }
                }
        }
    return s;
}

// Needles and caps: heights from 1e-2 down to 1e-7 of the length, in random orientations, mixed
// with ordinary faces around them.
Soup slivers(unsigned seed, int n, const Point3& offset) {
    std::mt19937 r(seed);
    Soup s;
    for (int i = 0; i < n; ++i) {
        Point3 a = offset + Point3(uni(r, 0, 4), uni(r, 0, 4), uni(r, 0, 4));
        Point3 u = randomUnit(r), v = Normalize(u ^ randomUnit(r));
        float len = uni(r, 0.05f, 1.0f);
        float ratio = std::pow(10.0f, -uni(r, 2.0f, 7.0f));
        float along = uni(r, -0.2f, 1.2f); // the apex beyond an end makes a cap, inside a needle
        Point3 b = a + u * len, c = a + u * (len * along) + v * (len * ratio);
        s.tri(a, b, c);
        if (i % 3 == 0) s.tri(a, c + v * len, b);
    }
    return s;
}

// A subdivided sphere pushed in and out at random: smooth neighbourhoods with slightly
// non-coplanar neighbours.
Soup noisySphere(unsigned seed, int rings, int segments, float radius, const Point3& centre) {
    std::mt19937 r(seed);
    Soup s;
    std::vector<std::vector<DWORD>> ids(static_cast<size_t>(rings + 1));
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            float th = 3.1415927f * static_cast<float>(i) / static_cast<float>(rings);
            float ph = 6.2831853f * static_cast<float>(j) / static_cast<float>(segments);
            float rr = radius * (1.0f + uni(r, -0.03f, 0.03f));
            ids[static_cast<size_t>(i)].push_back(
                s.add(centre + Point3(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)) * rr));
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            DWORD a = ids[i][j], b = ids[i][(j + 1) % segments], c = ids[i + 1][(j + 1) % segments], d = ids[i + 1][j];
            s.faces.push_back({a, d, c});
            s.faces.push_back({a, c, b});
        }
    return s;
}

// A symmetric valley: a point above its floor line is exactly as far from both slopes, with
// mirrored pulls, so the earlier face in mesh order decides the answer.
Soup valley(bool leftFirst) {
    Soup s;
    Point3 l0(-1, 0, 1), l1(-1, 4, 1), r0(1, 0, 1), r1(1, 4, 1), b0(0, 0, 0), b1(0, 4, 0);
    auto left = [&] { s.tri(l0, b0, b1); s.tri(l0, b1, l1); };
    auto right = [&] { s.tri(r0, b1, b0); s.tri(r0, r1, b1); };
    if (leftFirst) { left(); right(); } else { right(); left(); }
    return s;
}

struct Scene {
    std::string name;
    Soup soup;
};

std::vector<Scene> scenes() {
    std::vector<Scene> v;
    v.push_back({"random soup with duplicates", randomSoup(1, 400)});
    v.push_back({"grid box", gridBox(6, 2.0f)});
    v.push_back({"slivers", slivers(2, 300, Point3(0, 0, 0))});
    v.push_back({"slivers far from the origin", slivers(3, 300, Point3(3000, -2000, 500))});
    v.push_back({"noisy sphere", noisySphere(4, 24, 48, 1.5f, Point3(0.5f, 0.5f, 0.5f))});
    v.push_back({"valley, left first", valley(true)});
    v.push_back({"valley, right first", valley(false)});
    return v;
}

// Points on, just off and well off the faces: corners, edge points (shared edges in the grids),
// feet slightly outside the edges (within and beyond the inside test's tolerance), lifted along
// both normals by amounts from nothing to far.
std::vector<Point3> queryPoints(const Soup& s, unsigned seed, int count) {
    std::mt19937 r(seed);
    std::vector<Point3> q;
    const float lifts[] = {0.0f, 1e-6f, 1e-4f, 1e-2f, 0.1f, 0.5f, 2.0f};
    while (static_cast<int>(q.size()) < count) {
        const auto& f = s.faces[std::uniform_int_distribution<size_t>(0, s.faces.size() - 1)(r)];
        const Point3 &a = s.verts[f[0]], &b = s.verts[f[1]], &c = s.verts[f[2]];
        Point3 n = FNormalize((b - a) ^ (c - a));
        float u = uni(r, 0, 1), w = uni(r, 0, 1);
        Point3 on;
        switch (std::uniform_int_distribution<int>(0, 4)(r)) {
        case 0: on = a; break;
        case 1: on = a + (b - a) * u; break;                                // on an edge
        case 2: on = a + (b - a) * u - ((c - a) * 2e-5f); break;            // just past an edge
        case 3: on = a + (b - a) * (u * (1 - w)) + (c - a) * (w * (1 - u)); break; // inside
        default: on = (a + b + c) / 3.0f + randomUnit(r) * uni(r, 0, 3); break;  // anywhere near
        }
        float lift = lifts[std::uniform_int_distribution<int>(0, 6)(r)];
        q.push_back(on + n * (uni(r, 0, 1) < 0.8f ? lift : -lift));
    }
    return q;
}

std::vector<SurfaceQueryMode> backends() {
    std::vector<SurfaceQueryMode> b{SurfaceQueryMode::Index};
    if (SurfaceIndex::embreeAvailable()) b.push_back(SurfaceQueryMode::Embree);
    return b;
}
std::string backendName(const ::testing::TestParamInfo<SurfaceQueryMode>& i) {
    return i.param == SurfaceQueryMode::Embree ? "embree" : "index";
}

// The mode selects the backend at capture; the surface must really have it.
std::shared_ptr<const ClimbSurface> surfaceOf(const Mesh& m) {
    auto s = fixtures::surfaceOf(m);
    EXPECT_EQ(s->index->backend() == SurfaceIndex::Backend::Embree, surfaceQueryMode() == SurfaceQueryMode::Embree);
    return s;
}

class SurfaceIndexTest : public ::testing::TestWithParam<SurfaceQueryMode> {
protected:
    SurfaceQueryMode before_ = surfaceQueryMode();
    void SetUp() override { setSurfaceQueryMode(GetParam()); }
    void TearDown() override { setSurfaceQueryMode(before_); }
};

Point3 referenceAdhesion(const ClimbSurface* s, const Point3& p, float d) {
    const SurfaceQueryMode m = surfaceQueryMode();
    setSurfaceQueryMode(SurfaceQueryMode::Reference);
    Point3 r = surfaceAdhesion(s, p, d);
    setSurfaceQueryMode(m);
    return r;
}
bool referenceCollision(const ClimbSurface* s, const Point3& start, Point3& e) {
    const SurfaceQueryMode m = surfaceQueryMode();
    setSurfaceQueryMode(SurfaceQueryMode::Reference);
    bool c = surfaceCollision(s, start, e);
    setSurfaceQueryMode(m);
    return c;
}

std::string show(const Point3& p) {
    char b[160];
    std::snprintf(b, sizeof b, "(%.9g, %.9g, %.9g)", p.x, p.y, p.z);
    return b;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, SurfaceIndexTest, ::testing::ValuesIn(backends()), backendName);

TEST_P(SurfaceIndexTest, AdhesionIsTheFaceLoopsBitForBit) {
    for (const Scene& sc : scenes()) {
        SCOPED_TRACE(sc.name);
        auto surf = surfaceOf(sc.soup.mesh());
        ASSERT_TRUE(surf->index);
        int pulled = 0, total = 0;
        for (const Point3& p : queryPoints(sc.soup, 11, 1500))
            for (float d : {0.05f, 0.4f, 5.0f}) {
                Point3 ref = referenceAdhesion(surf.get(), p, d);
                Point3 got(7, 7, 7);
                // Near the mesh the index must answer itself, not hand back to the face loop.
                ASSERT_TRUE(surf->index->adhesion(p, d, got)) << show(p);
                ASSERT_TRUE(sameBits(ref, got)) << show(p) << " d " << d << ": " << show(ref) << " vs " << show(got);
                ASSERT_TRUE(sameBits(ref, surfaceAdhesion(surf.get(), p, d)));
                pulled += ref != Point3(0, 0, 0);
                ++total;
            }
        EXPECT_GT(pulled, total / 5); // the cases do reach faces
    }
}

TEST_P(SurfaceIndexTest, EqualDistancesGoToTheEarlierFace) {
    // Above the valley floor both slopes are at the same distance: the answers of the two face
    // orders differ, and the index gives each order's own.
    const Point3 p(0, 2, 0.5f);
    Point3 answers[2];
    for (int order = 0; order < 2; ++order) {
        auto surf = surfaceOf(valley(order == 0).mesh());
        answers[order] = referenceAdhesion(surf.get(), p, 5.0f);
        Point3 got;
        ASSERT_TRUE(surf->index->adhesion(p, 5.0f, got));
        EXPECT_TRUE(sameBits(answers[order], got)) << show(answers[order]) << " vs " << show(got);
    }
    EXPECT_LT(answers[0].x, 0.0f);
    EXPECT_GT(answers[1].x, 0.0f);
}

TEST_P(SurfaceIndexTest, FeetJustOutsideALargeFaceStillCount) {
    // The inside test accepts feet up to 1e-5 of a height past an edge: on a face 1000 units
    // across that is 0.01, far more than rounding, so the large face's box must grow with its size.
    Soup s;
    s.tri(Point3(-500, 0, 0), Point3(500, 0, 0), Point3(0, 1000, 0));
    // Just below it a patch of small faces, so that the tree keeps them apart from the large one.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            Point3 o(-0.2f + 0.1f * static_cast<float>(i), -0.2f + 0.1f * static_cast<float>(j), -0.00002f);
            s.tri(o, o + Point3(0.1f, 0, 0), o + Point3(0.1f, 0.1f, 0));
            s.tri(o, o + Point3(0.1f, 0.1f, 0), o + Point3(0, 0.1f, 0));
        }
    auto surf = surfaceOf(s.mesh());
    const struct {
        float y;
        bool largeWins;
    } cases[] = {{-0.002f, true}, {-0.008f, true}, {-0.0095f, true}, {-0.012f, false}};
    for (const auto& c : cases) {
        const Point3 p(0, c.y, 0.1f);
        Point3 ref = referenceAdhesion(surf.get(), p, 1.0f), got;
        ASSERT_TRUE(surf->index->adhesion(p, 1.0f, got));
        EXPECT_TRUE(sameBits(ref, got)) << c.y << ": " << show(ref) << " vs " << show(got);
        EXPECT_EQ(ref.z == -(1.0f - 0.1f / 1.0f), c.largeWins) << c.y;
    }
}

TEST_P(SurfaceIndexTest, CollisionMirrorsInTheSameOrderBitForBit) {
    for (const Scene& sc : scenes()) {
        SCOPED_TRACE(sc.name);
        auto surf = surfaceOf(sc.soup.mesh());
        std::mt19937 r(5);
        int crossed = 0, total = 0;
        const auto starts = queryPoints(sc.soup, 12, 1500);
        for (const Point3& s : starts) {
            // Steps from far below a face's size to across much of the mesh, the long ones through
            // several faces, so that mirrorings follow each other.
            for (float len : {1e-4f, 0.01f, 0.2f, 1.5f}) {
                Point3 e = s + randomUnit(r) * len;
                Point3 ref = e, got = e;
                bool refHit = referenceCollision(surf.get(), s, ref);
                bool hit = !refHit;
                ASSERT_TRUE(surf->index->collision(s, got, hit)) << show(s);
                ASSERT_EQ(refHit, hit) << show(s) << " -> " << show(e);
                ASSERT_TRUE(sameBits(ref, got)) << show(s) << " -> " << show(e) << ": " << show(ref) << " vs " << show(got);
                Point3 viaQuery = e;
                ASSERT_EQ(refHit, surfaceCollision(surf.get(), s, viaQuery));
                ASSERT_TRUE(sameBits(ref, viaQuery));
                crossed += refHit;
                ++total;
            }
        }
        EXPECT_GT(crossed, total / 50);
    }
}

TEST_P(SurfaceIndexTest, StackedWallsMirrorOneAfterAnother) {
    // Parallel walls facing the start: a long step crosses a wall, its mirror image may cross a
    // later one, so the two face orders give different ends, and the index must give each its own.
    std::shared_ptr<const ClimbSurface> surf[2];
    for (int order = 0; order < 2; ++order) {
        Soup s;
        for (int k = 0; k < 6; ++k) {
            float x = 1.0f - 0.15f * static_cast<float>(order ? 5 - k : k);
            s.tri(Point3(x, -1, -1), Point3(x, 0, 2), Point3(x, 1, -1)); // facing -x
        }
        surf[order] = surfaceOf(s.mesh());
    }
    int orderMatters = 0;
    std::mt19937 r(9);
    for (int i = 0; i < 500; ++i) {
        Point3 start(uni(r, -2.0f, 0.0f), uni(r, -0.5f, 0.5f), uni(r, -0.5f, 0.5f));
        Point3 e = start + Point3(uni(r, 0.5f, 3.0f), uni(r, -0.3f, 0.3f), uni(r, -0.3f, 0.3f));
        Point3 ends[2];
        for (int order = 0; order < 2; ++order) {
            Point3 ref = e, got = e;
            bool refHit = referenceCollision(surf[order].get(), start, ref);
            bool hit = !refHit;
            ASSERT_TRUE(surf[order]->index->collision(start, got, hit));
            ASSERT_EQ(refHit, hit);
            ASSERT_TRUE(sameBits(ref, got)) << show(start) << " -> " << show(e);
            ends[order] = ref;
        }
        orderMatters += !sameBits(ends[0], ends[1]);
    }
    EXPECT_GT(orderMatters, 50);
}

TEST_P(SurfaceIndexTest, ClosestPointIsTheNearestOfAllFaces) {
    for (const Scene& sc : scenes()) {
        SCOPED_TRACE(sc.name);
        auto surf = surfaceOf(sc.soup.mesh());
        const auto& v = surf->worldVerts();
        for (const Point3& p : queryPoints(sc.soup, 5, 400)) {
            float best = INFINITY;
            for (size_t i = 0; i < surf->faces.size(); ++i) {
                const std::array<DWORD, 3> f = surf->faces[i];
                Point3 cross;
                if (!surface::hasArea(v[f[0]], v[f[1]], v[f[2]], cross)) continue;
                best = std::min(best, Length(surface::closestPointOnTriangle(p, v[f[0]], v[f[1]], v[f[2]]) - p));
            }
            Point3 got;
            ASSERT_TRUE(surf->index->closestPoint(p, INFINITY, got)) << show(p);
            ASSERT_EQ(Length(got - p), best) << show(p);
            // Within a radius short of the nearest face there is none.
            Point3 untouched(7, 7, 7);
            if (best > 0.0f) {
                EXPECT_FALSE(surf->index->closestPoint(p, best * 0.5f, untouched)) << show(p);
            }
            EXPECT_TRUE(sameBits(untouched, Point3(7, 7, 7)));
        }
    }
}

// So far off that every distance overflows, no face is nearer than an unbounded radius, as in the
// face loop; that radius squares to infinity, the box distance of a node's empty lanes, which the
// search must still not open.
TEST_P(SurfaceIndexTest, ClosestPointBeyondFloatRangeFindsNoFace) {
    const Point3 far[] = {Point3(3e19f, 3e19f, 3e19f), Point3(-1e30f, 0, 0), Point3(0, 3.4e38f, -3.4e38f)};
    for (const Scene& sc : scenes()) {
        SCOPED_TRACE(sc.name);
        auto surf = surfaceOf(sc.soup.mesh());
        for (const Point3& p : far) {
            Point3 untouched(7, 7, 7);
            EXPECT_FALSE(surf->index->closestPoint(p, INFINITY, untouched)) << show(p);
            EXPECT_TRUE(sameBits(untouched, Point3(7, 7, 7))) << show(p);
        }
    }
}

TEST_P(SurfaceIndexTest, QueriesOutOfRangeFallBackToTheFaceLoop) {
    Soup sphere = noisySphere(4, 12, 24, 1.0f, Point3(0, 0, 0));
    auto surf = surfaceOf(sphere.mesh());
    const auto& f = sphere.faces[100];
    const Point3 &a = sphere.verts[f[0]], &b = sphere.verts[f[1]], &c = sphere.verts[f[2]];
    const Point3 centre = (a + b + c) / 3.0f, n = FNormalize((b - a) ^ (c - a));
    struct Case {
        Point3 p;
        float d;
    } cases[] = {
        {centre + n * 1e5f, 2e5f},  // far away, with a radius that still reaches the mesh
        {centre + n * 0.2f, 1e30f}, // near, with a radius of no meaningful size
        {centre + n * 0.2f, INFINITY},
    };
    for (const Case& k : cases) {
        Point3 unused;
        EXPECT_FALSE(surf->index->adhesion(k.p, k.d, unused));
        Point3 ref = referenceAdhesion(surf.get(), k.p, k.d);
        EXPECT_NE(ref, Point3(0, 0, 0));
        EXPECT_TRUE(sameBits(ref, surfaceAdhesion(surf.get(), k.p, k.d)));
    }
    // A step from far away straight through the sphere.
    Point3 start = centre + n * 1e5f, ref = centre - n * 1e5f, got = ref;
    bool unusedHit;
    Point3 unusedEnd = ref;
    EXPECT_FALSE(surf->index->collision(start, unusedEnd, unusedHit));
    bool refHit = referenceCollision(surf.get(), start, ref);
    EXPECT_TRUE(refHit);
    EXPECT_EQ(refHit, surfaceCollision(surf.get(), start, got));
    EXPECT_TRUE(sameBits(ref, got));
}

// A radius that is not positive pulls towards no face in the face loop; a negative one of any size
// once squared to an infinite bound that opened the tree's empty lanes.
TEST_P(SurfaceIndexTest, RadiiThatAreNotPositiveAgreeWithTheFaceLoop) {
    const float radii[] = {-1e20f, -3.4e38f, -INFINITY, -1e30f, -1.0f, -1e-30f, -0.0f, 0.0f, std::nanf("")};
    for (const Scene& sc : scenes()) {
        SCOPED_TRACE(sc.name);
        auto surf = surfaceOf(sc.soup.mesh());
        for (const Point3& p : queryPoints(sc.soup, 5, 60))
            for (float d : radii) {
                const Point3 ref = referenceAdhesion(surf.get(), p, d);
                Point3 got(7, 7, 7);
                if (surf->index->adhesion(p, d, got)) {
                    ASSERT_TRUE(sameBits(ref, got)) << show(p) << " d " << d << ": " << show(ref) << " vs " << show(got);
                }
                ASSERT_TRUE(sameBits(ref, surfaceAdhesion(surf.get(), p, d))) << show(p) << " d " << d;
            }
    }
}

TEST_P(SurfaceIndexTest, NonFiniteQueriesAgreeWithTheFaceLoop) {
    auto surf = surfaceOf(gridBox(3, 1.0f).mesh());
    const float nan = std::nanf(""), inf = INFINITY;
    for (const Point3& p : {Point3(nan, 0.5f, 2), Point3(inf, 0.5f, 0.5f), Point3(0.5f, 0.5f, -inf)}) {
        for (float d : {1.0f, nan, 0.0f, -1.0f}) {
            Point3 ref = referenceAdhesion(surf.get(), p, d);
            EXPECT_TRUE(sameBits(ref, surfaceAdhesion(surf.get(), p, d))) << show(p) << " " << d;
        }
        Point3 start(0.5f, 0.5f, 2), ref = p, got = p;
        EXPECT_EQ(referenceCollision(surf.get(), start, ref), surfaceCollision(surf.get(), start, got));
        EXPECT_TRUE(sameBits(ref, got)) << show(p);
    }
}

namespace {

struct RunResult {
    IvyRoots roots;
    std::uint32_t state;
};

// Roots started around a noisy sphere and a grid box, grown with a step of a few per cent
// of the radius so that roots climb, fall, branch and cross faces.
RunResult growRun(SurfaceQueryMode mode, bool multiCore, const Soup& soup, int iterations) {
    const SurfaceQueryMode before = surfaceQueryMode();
    setSurfaceQueryMode(mode);
    IvyModel& m = fixtures::model();
    m.surface = surfaceOf(soup.mesh());
    m.boundingSphereRadius = 2.0f;
    m.ivySize = 1.0f;
    m.maxAdhesionDistance = 0.3f;
    m.distanceReduction = 0.0f;
    m.useMultiCore = multiCore;
    m.roots.clear();
    std::mt19937 r(21);
    for (int i = 0; i < 24; ++i) {
        GrowthNode first;
        first.position = Point3(0.5f, 0.5f, 0.5f) + randomUnit(r) * uni(r, 1.3f, 1.8f);
        roots::appendRoot(m.roots, first, 0);
    }
    crt_set_rand_state(4242);
    for (int i = 0; i < iterations; ++i) m.grow();
    RunResult out{m.roots, crt_rand_state()};
    setSurfaceQueryMode(before);
    return out;
}

} // namespace

class SurfaceIndexGrowth : public fixtures::ModelTest, public ::testing::WithParamInterface<SurfaceQueryMode> {
protected:
    SurfaceQueryMode before_ = surfaceQueryMode();
    void TearDown() override { setSurfaceQueryMode(before_); }
};

INSTANTIATE_TEST_SUITE_P(Backends, SurfaceIndexGrowth, ::testing::ValuesIn(backends()), backendName);

TEST_P(SurfaceIndexGrowth, WholeRunsMatchRootByRootWithOneAndAllThreads) {
    Soup soup = noisySphere(7, 14, 28, 1.2f, Point3(0.5f, 0.5f, 0.5f));
    Soup box = gridBox(5, 1.0f);
    for (const auto& f : box.faces)
        soup.faces.push_back({soup.add(box.verts[f[0]] * 0.8f + Point3(0.1f, 0.1f, -1.2f)),
                              soup.add(box.verts[f[1]] * 0.8f + Point3(0.1f, 0.1f, -1.2f)),
                              soup.add(box.verts[f[2]] * 0.8f + Point3(0.1f, 0.1f, -1.2f))});
    for (bool multiCore : {false, true}) {
        SCOPED_TRACE(multiCore ? "all threads" : "one thread");
        RunResult ref = growRun(SurfaceQueryMode::Reference, multiCore, soup, 60);
        RunResult idx = growRun(GetParam(), multiCore, soup, 60);
        ASSERT_EQ(ref.roots.size(), idx.roots.size());
        ASSERT_GT(ref.roots.size(), 24u + 10u); // branching took part
        size_t climbing = 0;
        for (size_t i = 0; i < ref.roots.size(); ++i) {
            const IvyRoot &a = ref.roots[i], &b = idx.roots[i];
            ASSERT_EQ(a.alive, b.alive) << "root " << i;
            ASSERT_EQ(a.parents, b.parents) << "root " << i;
            ASSERT_EQ(a.nodes.size(), b.nodes.size()) << "root " << i;
            for (size_t j = 0; j < a.nodes.size(); ++j) {
                ASSERT_TRUE(sameBits(a.nodes[j], b.nodes[j])) << "root " << i << " node " << j;
                climbing += a.nodes[j].climbing && j > 0;
            }
        }
        EXPECT_GT(climbing, 40u); // collisions happened
        EXPECT_EQ(ref.state, idx.state);
    }
}

// The four-wide nodes keep their children's boxes in bytes: decoded with the queries' operations,
// every box must contain the exact one, for boxes far from the origin, thin, touching, one point,
// and spread over a range near the largest the index boxes.
TEST(SurfaceIndexBytes, DecodedBoxesContainTheExactOnes) {
    struct Case {
        const char* what;
        float lo[4], hi[4];
        int n;
    };
    const float big = 0x1p40f, far = 123456.789f;
    const Case cases[] = {
        {"unit boxes", {0.0f, 0.25f, 0.5f, 0.75f}, {0.3f, 0.6f, 0.9f, 1.0f}, 4},
        {"far off, thin", {far, far + 0.001f, far + 0.002f, far}, {far + 0.0011f, far + 0.0021f, far + 0.0031f, far + 0.0005f}, 4},
        {"negative", {-7.5f, -3.25f, -1e-3f, -9.0f}, {-2.0f, 0.0f, 1e-3f, -8.5f}, 4},
        {"one point", {2.5f, 2.5f, 2.5f, 2.5f}, {2.5f, 2.5f, 2.5f, 2.5f}, 4},
        {"two children", {1.0f, 1.0f}, {1.0f, 1.0f + 0x1p-20f}, 2},
        {"huge range", {-big, 0.0f, big * 0.5f}, {-big * 0.5f, big, big}, 3},
        {"tiny steps far out", {big, big}, {std::nextafter(big, INFINITY), big}, 2},
        {"subnormal extent", {0.0f, 1e-44f}, {1e-44f, 2e-44f}, 2},
    };
    std::mt19937 rng(5);
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (int r = 0; r < 2000; ++r) {
        Case c{"random", {}, {}, 1 + r % 4};
        const float at = uni(rng, -1e6f, 1e6f), size = std::ldexp(1.0f, static_cast<int>(uni(rng, -20, 10)));
        for (int k = 0; k < c.n; ++k) {
            c.lo[k] = at + uni(rng, -size, size);
            c.hi[k] = c.lo[k] + uni(rng, 0.0f, size);
        }
        all.push_back(c);
    }
    // Boxes whose ends sit on or next to the byte grid itself, where the rounding of the decoding
    // decides which byte holds them.
    for (int r = 0; r < 4000; ++r) {
        Case c{"on the grid", {}, {}, 4};
        const float o = uni(rng, -1e4f, 1e4f), extent = std::ldexp(1.0f, static_cast<int>(uni(rng, -12, 12)));
        const double st = static_cast<float>(static_cast<double>(extent) / 255.0);
        c.lo[0] = o;
        c.hi[0] = o + extent;
        for (int k = 1; k < 4; ++k) {
            c.lo[k] = static_cast<float>(o + std::floor(uni(rng, 0, 200)) * st);
            c.hi[k] = std::min(c.hi[0], static_cast<float>(c.lo[k] + std::floor(uni(rng, 0, 50)) * st));
            c.lo[k] = std::max(c.lo[0], std::min(c.lo[k], c.hi[k]));
        }
        all.push_back(c);
    }
    for (const Case& c : all) {
        float origin = 0.0f, step = 0.0f;
        std::uint8_t qlo[4], qhi[4];
        surface_index_detail::quantizeAxis(c.lo, c.hi, c.n, origin, step, qlo, qhi);
        ASSERT_TRUE(std::isfinite(origin) && std::isfinite(step) && step >= 0.0f) << c.what;
        for (int k = 0; k < c.n; ++k) {
            const float lo = origin + static_cast<float>(qlo[k]) * step, hi = origin + static_cast<float>(qhi[k]) * step;
            EXPECT_LE(lo, c.lo[k]) << c.what << " child " << k;
            EXPECT_GE(hi, c.hi[k]) << c.what << " child " << k;
            // Rounded outwards by at most about one step (a few ulps where steps are below them).
            EXPECT_LE(c.lo[k] - lo, step * 1.01f + std::fabs(c.lo[k]) * 1e-6f) << c.what << " child " << k;
            EXPECT_LE(hi - c.hi[k], step * 1.01f + std::fabs(c.hi[k]) * 1e-6f) << c.what << " child " << k;
        }
    }
}
