#pragma once
// Meshes and workloads shared by the benchmarks: a small OBJ reader for the test meshes in
// ../shared/data (the plug-in itself reads no files), a subdivided noisy sphere of any size, and
// root-step query points on and around a surface.
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>
#include "host/mesh.h"
#include "host/point3.h"

namespace bench {

struct TriMesh {
    std::vector<Point3> verts;
    std::vector<std::array<DWORD, 3>> faces;

    Mesh mesh() const {
        Mesh m;
        m.verts = verts;
        m.setNumFaces(static_cast<int>(faces.size()));
        for (size_t i = 0; i < faces.size(); ++i) m.faces[i].setVerts(faces[i][0], faces[i][1], faces[i][2]);
        return m;
    }
    float radius() const {
        Point3 c(0, 0, 0);
        for (const Point3& v : verts) c += v;
        c = c / static_cast<float>(verts.size());
        float r = 0;
        for (const Point3& v : verts) r = std::max(r, Length(v - c));
        return r;
    }
};

inline std::string dataDir() {
    if (const char* d = std::getenv("TENDRILLA_DATA")) return d;
    return std::string(TENDRILLA_SOURCE_DIR) + "/../shared/data";
}

// Positions and faces of an OBJ file (polygons as fans, negative indices allowed); Y-up files
// are turned Z-up so that gravity pulls along the model's own down.
inline TriMesh readObj(const std::string& path, bool yUp = true) {
    TriMesh m;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return m;
    }
    std::string line;
    std::vector<long> poly;
    while (std::getline(in, line)) {
        if (line.size() < 2) continue;
        if (line[0] == 'v' && line[1] == ' ') {
            std::istringstream s(line.substr(2));
            float x = 0, y = 0, z = 0;
            s >> x >> y >> z;
            m.verts.push_back(yUp ? Point3(x, -z, y) : Point3(x, y, z));
        } else if (line[0] == 'f' && line[1] == ' ') {
            std::istringstream s(line.substr(2));
            std::string tok;
            poly.clear();
            while (s >> tok) {
                long i = std::strtol(tok.c_str(), nullptr, 10);
                poly.push_back(i < 0 ? static_cast<long>(m.verts.size()) + i : i - 1);
            }
            for (size_t k = 2; k < poly.size(); ++k)
                m.faces.push_back({static_cast<DWORD>(poly[0]), static_cast<DWORD>(poly[k - 1]), static_cast<DWORD>(poly[k])});
        }
    }
    return m;
}

// An icosahedron whose faces are split into m x m triangles (20 m^2 in all) and pushed onto a
// sphere with a wavy, slightly rough radius. Positions are a function of the direction only, so
// the seams between the icosahedron's faces meet exactly.
inline TriMesh noisySphere(int m, float radius = 100.0f) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const Point3 ico[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int tris[20][3] = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                             {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                             {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    auto place = [radius](Point3 d) {
        d = Normalize(d);
        float wave = 0.04f * std::sin(7.0f * d.x + 3.0f * d.y) * std::cos(5.0f * d.z - 2.0f * d.x) +
                     0.01f * std::sin(41.0f * d.y + 37.0f * d.z) * std::sin(43.0f * d.x);
        // A hash of the direction for fine roughness, the same on both sides of a seam.
        unsigned h = static_cast<unsigned>(std::lround(d.x * 1e5f)) * 73856093u ^
                     static_cast<unsigned>(std::lround(d.y * 1e5f)) * 19349663u ^
                     static_cast<unsigned>(std::lround(d.z * 1e5f)) * 83492791u;
        float rough = 0.0005f * (static_cast<float>(h % 2001u) / 1000.0f - 1.0f);
        return d * (radius * (1.0f + wave + rough));
    };
    TriMesh out;
    for (const auto& f : tris) {
        const Point3 a = ico[f[0]], b = ico[f[1]], c = ico[f[2]];
        const DWORD base = static_cast<DWORD>(out.verts.size());
        auto id = [&](int i, int j) { return base + static_cast<DWORD>(i * (m + 1) - i * (i - 1) / 2 + j); };
        for (int i = 0; i <= m; ++i)
            for (int j = 0; j <= m - i; ++j) {
                float u = static_cast<float>(i) / static_cast<float>(m), v = static_cast<float>(j) / static_cast<float>(m);
                out.verts.push_back(place(a + (b - a) * u + (c - a) * v));
            }
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m - i; ++j) {
                out.faces.push_back({id(i, j), id(i + 1, j), id(i, j + 1)});
                if (j + 1 <= m - i - 1) out.faces.push_back({id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
            }
    }
    return out;
}

// Each triangle split into four at its edge midpoints (shared edges share their midpoint), with
// the new points pushed off the surface by a small hash of their position: the shape and the
// uneven triangle sizes of the scan it starts from, at 4^levels times the triangles.
inline TriMesh subdivided(TriMesh m, int levels) {
    for (int l = 0; l < levels; ++l) {
        std::unordered_map<std::uint64_t, DWORD> mid;
        mid.reserve(m.faces.size() * 2);
        TriMesh out;
        out.verts = m.verts;
        out.faces.reserve(m.faces.size() * 4);
        auto midpoint = [&](DWORD a, DWORD b) {
            const std::uint64_t key = a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
            auto [it, fresh] = mid.emplace(key, static_cast<DWORD>(out.verts.size()));
            if (fresh) {
                const Point3 p = (m.verts[a] + m.verts[b]) * 0.5f;
                const float len = Length(m.verts[a] - m.verts[b]);
                const unsigned h = static_cast<unsigned>(key * 0x9E3779B97F4A7C15ull >> 40);
                out.verts.push_back(p + Point3(0.0f, 1.0f, 0.0f) * (len * 0.02f * (static_cast<float>(h % 1001u) / 500.0f - 1.0f)));
            }
            return it->second;
        };
        for (const auto& f : m.faces) {
            const DWORD ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]), ca = midpoint(f[2], f[0]);
            out.faces.push_back({f[0], ab, ca});
            out.faces.push_back({ab, f[1], bc});
            out.faces.push_back({ca, bc, f[2]});
            out.faces.push_back({ab, bc, ca});
        }
        m = std::move(out);
    }
    return m;
}

// The Stanford bunny subdivided twice: 1.11M triangles of a real scan's shape, Y-up as stored.
inline TriMesh millionBunny() { return subdivided(readObj(dataDir() + "/stanford-bunny.obj", false), 2); }

// Sizes of about 1k, 10k, 100k and 1M triangles.
inline int sphereDivisions(int triangles) { return std::max(1, static_cast<int>(std::lround(std::sqrt(triangles / 20.0)))); }

// Where root steps ask their questions with the command's defaults: tips resting on the surface
// (climbing), just above it, and hanging free up to a tenth of the radius away; each with the
// end of a step of length `step` in a random direction.
struct Step {
    Point3 p, e;
};
inline std::vector<Step> rootSteps(const TriMesh& m, int count, float step, unsigned seed = 7) {
    std::mt19937 r(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float radius = m.radius();
    std::vector<Step> out;
    out.reserve(static_cast<size_t>(count));
    while (static_cast<int>(out.size()) < count) {
        const auto& f = m.faces[std::uniform_int_distribution<size_t>(0, m.faces.size() - 1)(r)];
        const Point3 &a = m.verts[f[0]], &b = m.verts[f[1]], &c = m.verts[f[2]];
        Point3 n = FNormalize((b - a) ^ (c - a));
        if (!(LengthSquared(n) > 0.5f)) continue;
        float s = u(r), t = u(r);
        if (s + t > 1) { s = 1 - s; t = 1 - t; }
        Point3 on = a + (b - a) * s + (c - a) * t;
        float k = u(r);
        float lift = k < 0.5f ? step * 0.01f * u(r) : k < 0.8f ? step * 4.0f * u(r) : radius * 0.1f * u(r);
        Point3 p = on + n * lift;
        Point3 d(u(r) - 0.5f, u(r) - 0.5f, u(r) - 0.5f);
        d = Normalize(d - n * 0.3f); // steps lean towards the surface, as adhesion pulls them
        out.push_back({p, p + d * step});
    }
    return out;
}

} // namespace bench
