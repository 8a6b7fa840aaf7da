// The flat arrays a mesh is written as: every corner's normal is the one its smoothing groups give
// (or the file's own), whichever way the arrays are worked out, and the vertices are merged.
#include <gtest/gtest.h>
#include <cmath>
#include "export_mesh.h"

namespace {

// An n x n sheet folded along x = 0.5 (the two halves rise at different slopes), in the given
// smoothing groups: left, right. Wide sheets make folds rare among the faces; narrow ones common.
Mesh foldedSheet(int n, int rows, DWORD left, DWORD right) {
    Mesh m;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= n; ++x) {
            const float u = static_cast<float>(x) / n;
            const float z = u <= 0.5f ? 0.3f * u : 0.15f + 1.2f * (u - 0.5f);
            m.verts.emplace_back(u, static_cast<float>(y) / rows + 0.01f * std::sin(13.0f * u), z);
        }
    auto at = [n](int x, int y) { return static_cast<DWORD>(y * (n + 1) + x); };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < n; ++x) {
            const DWORD group = 2 * x < n ? left : right;
            Face a, b;
            a.setVerts(at(x, y), at(x + 1, y), at(x + 1, y + 1));
            b.setVerts(at(x, y), at(x + 1, y + 1), at(x, y + 1));
            a.setSmGroup(group), b.setSmGroup(group);
            m.faces.push_back(a), m.faces.push_back(b);
        }
    return m;
}

// The normal of face f's corner at vertex v, by the rule itself: the faces at v that share a
// group with f and do not look away from it, area-weighted (f alone when its group is 0).
Point3 expectedNormal(const Mesh& m, size_t f, DWORD v) {
    auto faceNormal = [&](size_t g) {
        const Face& face = m.faces[g];
        return CrossProd(m.verts[face.v[1]] - m.verts[face.v[0]], m.verts[face.v[2]] - m.verts[face.v[0]]);
    };
    Point3 sum(0.0f, 0.0f, 0.0f);
    for (size_t g = 0; g < m.faces.size(); ++g) {
        const Face& face = m.faces[g];
        if (face.v[0] != v && face.v[1] != v && face.v[2] != v) continue;
        const bool counts = g == f || (m.faces[f].smGroup != 0 && (face.smGroup & m.faces[f].smGroup) &&
                                       DotProd(faceNormal(g), faceNormal(f)) >= 0.0f);
        if (counts) sum += faceNormal(g);
    }
    return sum / Length(sum);
}

void expectCornerNormals(const Mesh& m, const MeshPrimitive& p, const char* what) {
    ASSERT_EQ(p.indices.size(), m.faces.size() * 3) << what;
    for (size_t f = 0; f < m.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t i = p.indices[f * 3 + static_cast<size_t>(k)];
            const DWORD v = m.faces[f].v[k];
            ASSERT_EQ(Point3(p.positions[i * 3], p.positions[i * 3 + 1], p.positions[i * 3 + 2]), m.verts[v]) << what;
            const Point3 got(p.normals[i * 3], p.normals[i * 3 + 1], p.normals[i * 3 + 2]);
            const Point3 want = expectedNormal(m, f, v);
            ASSERT_LT(Length(got - want), 1e-5f) << what << ": face " << f << " corner " << k;
        }
}

} // namespace

TEST(MeshPrimitives, EveryCornerHasItsSmoothingGroupsNormal) {
    struct Case {
        const char* what;
        int n, rows;
        DWORD left, right;
        size_t vertices; // after merging
    };
    const Case cases[] = {
        // One group over the fold: every corner the sum at its vertex, one vertex each.
        {"smooth over the fold", 32, 8, 1, 1, 33 * 9},
        // A fold among many smooth faces: its corners get their own side's normal, one vertex a side.
        {"a rare fold", 64, 8, 1, 2, 65 * 9 + 9},
        // Folds everywhere (no group shared by neighbours): a vertex for every corner of a face
        // whose normal differs.
        {"faceted", 4, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Mesh m = foldedSheet(c.n, c.rows, c.left, c.right);
        const std::vector<MeshPrimitive> prims = meshPrimitives(m, MeshArrayOptions{});
        ASSERT_EQ(prims.size(), 1u) << c.what;
        expectCornerNormals(m, prims[0], c.what);
        if (c.vertices) {
            EXPECT_EQ(prims[0].vertexCount(), c.vertices) << c.what;
        }
    }
}

TEST(MeshPrimitives, TheFilesOwnNormalsAreKeptAtEveryCorner) {
    Mesh m = foldedSheet(8, 2, 1, 2);
    m.SpecifyNormals();
    MeshNormalSpec& spec = *m.GetSpecifiedNormals();
    spec.SetNumFaces(m.getNumFaces());
    spec.SetNumNormals(3 * m.getNumFaces());
    for (int f = 0; f < m.getNumFaces(); ++f)
        for (int k = 0; k < 3; ++k) {
            const float a = 0.1f * static_cast<float>(3 * f + k);
            spec.Normal(3 * f + k) = Point3(std::sin(a), 0.0f, std::cos(a));
            spec.Face(f).SetNormalID(k, 3 * f + k);
        }
    const std::vector<MeshPrimitive> prims = meshPrimitives(m, MeshArrayOptions{});
    ASSERT_EQ(prims.size(), 1u);
    const MeshPrimitive& p = prims[0];
    for (int f = 0; f < m.getNumFaces(); ++f)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t i = p.indices[static_cast<size_t>(3 * f + k)];
            EXPECT_EQ(Point3(p.normals[i * 3], p.normals[i * 3 + 1], p.normals[i * 3 + 2]), spec.Normal(3 * f + k));
        }
}
