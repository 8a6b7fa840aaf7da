#include "export_mesh.h"
#include <algorithm>
#include <cmath>
#include <map>

// Channel 0 comes last, after all the higher ones: a mesh with channels 0 and 3 gives 3.
int uvChannel(const Mesh& mesh) {
    if (mesh.mapSupport(1)) return 1;
    for (int ch = 2; ch < mesh.getNumMaps(); ++ch)
        if (mesh.mapSupport(ch)) return ch;
    return mesh.mapSupport(0) ? 0 : -1;
}

namespace {

template <class V>
void release(V& v) {
    V().swap(v);
}

// What makes an output vertex distinct: position, texture and colour indices plus the computed
// normal. Two corners merge only when all of them are equal.
struct Corner {
    DWORD v, tv, vc;
    Point3 n;
};

} // namespace

std::vector<MeshPrimitive> meshPrimitives(const Mesh& mesh, const MeshArrayOptions& o) {
    const size_t F = mesh.faces.size(), V = mesh.verts.size();
    const int ch = o.uvs ? uvChannel(mesh) : -1;
    const MeshMap* map = ch >= 0 ? &mesh.Map(ch) : nullptr;
    if (map && map->tf.size() != F) map = nullptr;
    const bool hasCol = !mesh.vertCol.empty() && mesh.vcFace.size() == F;
    const bool colors = hasCol && o.colors, ages = hasCol && o.ageFromColors;
    auto flipped = [&](size_t f) { return o.flip && f < o.flip->size() && (*o.flip)[f]; };
    // Corner k of face f in the written winding.
    auto order = [&](size_t f, int k) { return flipped(f) && k > 0 ? 3 - k : k; };
    auto valid = [&](const Face& face) { return face.v[0] < V && face.v[1] < V && face.v[2] < V; };
    // The file's own normals where the mesh has them in step with its faces.
    const MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
    if (spec && spec->GetNumFaces() != static_cast<int>(F)) spec = nullptr;

    // With the file's own normal at every corner no smooth normal is needed, nor the arrays below
    // that work them out (as large as the mesh).
    bool allSpecified = spec != nullptr;
    for (size_t f = 0; allSpecified && f < F; ++f) {
        Point3 n;
        if (valid(mesh.faces[f]))
            for (int k = 0; k < 3 && allSpecified; ++k) allSpecified = spec->CornerNormal(static_cast<int>(f), k, n);
    }
    const size_t NF = allSpecified ? 0 : F, NV = allSpecified ? 0 : V;

    // Area-weighted face normals and the faces around each vertex (compressed rows).
    const std::int64_t faceCount = static_cast<std::int64_t>(NF), vertCount = static_cast<std::int64_t>(NV);
    const bool parallel = F > 65536;
    std::vector<Point3> fn(NF);
#pragma omp parallel for schedule(static) if (parallel)
    for (std::int64_t i = 0; i < faceCount; ++i) {
        const size_t f = static_cast<size_t>(i);
        const Face& face = mesh.faces[f];
        if (!valid(face)) continue;
        const Point3 &a = mesh.verts[face.v[0]], &b = mesh.verts[face.v[1]], &c = mesh.verts[face.v[2]];
        fn[f] = flipped(f) ? CrossProd(c - a, b - a) : CrossProd(b - a, c - a);
    }
    std::vector<std::uint32_t> start(NV + 1, 0);
    for (size_t f = 0; f < NF; ++f)
        if (valid(mesh.faces[f]))
            for (int k = 0; k < 3; ++k) ++start[mesh.faces[f].v[k] + 1];
    for (size_t v = 0; v < NV; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> around(start[NV]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t f = 0; f < NF; ++f)
            if (valid(mesh.faces[f]))
                for (int k = 0; k < 3; ++k) around[fill[mesh.faces[f].v[k]]++] = static_cast<std::uint32_t>(f);
    }
    auto unit = [](Point3 n) {
        const float len = Length(n);
        return len > 0.0f && std::isfinite(len) ? n / len : Point3(0.0f, 0.0f, 0.0f);
    };
    // Smooth normal of a corner: the faces around its vertex that share a smoothing group with the
    // face and do not look away from it (a leaf folded back on itself stays two-sided), summed in
    // the vertex's own order so that corners with the same faces get the same bits and merge.
    // Without any, the faces around the vertex; without those, +Z.
    std::vector<Point3> everyFace(NV); // the sum over all of a vertex's faces, made unit
    // Per vertex: its faces share one smoothing group and lie within 41 degrees of their mean, so
    // that any two of them are less than 83 degrees apart and every face counts for every corner
    // (a check per vertex instead of per corner; tiny faces are left to the exact check).
    std::vector<std::uint8_t> smooth(NV, 0);
#pragma omp parallel for schedule(static) if (parallel)
    for (std::int64_t i = 0; i < vertCount; ++i) {
        const size_t v = static_cast<size_t>(i);
        Point3 n(0.0f, 0.0f, 0.0f);
        for (std::uint32_t k = start[v]; k < start[v + 1]; ++k) n += fn[around[k]];
        const Point3 m = unit(n);
        everyFace[v] = m;
        if (start[v] == start[v + 1] || (m.x == 0.0f && m.y == 0.0f && m.z == 0.0f)) continue;
        const DWORD group = mesh.faces[around[start[v]]].smGroup;
        bool ok = group != 0;
        for (std::uint32_t k = start[v]; ok && k < start[v + 1]; ++k) {
            const Point3& g = fn[around[k]];
            const float l2 = LengthSquared(g);
            ok = mesh.faces[around[k]].smGroup == group && l2 > 1e-30f && DotProd(g, m) >= 0.75f * std::sqrt(l2);
        }
        smooth[v] = ok ? 1 : 0;
    }
    auto fallback = [&](DWORD v) {
        const Point3 n = everyFace[v];
        return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f ? Point3(0.0f, 0.0f, 1.0f) : n;
    };
    // Whether every face around v counts for face f: its normal is then the vertex's whole sum.
    auto allCount = [&](size_t f, DWORD v) {
        const Face& face = mesh.faces[f];
        if (face.smGroup == 0) return false;
        for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
            const std::uint32_t g = around[i];
            if (g != f && (!(mesh.faces[g].smGroup & face.smGroup) || DotProd(fn[g], fn[f]) < 0.0f)) return false;
        }
        return true;
    };
    auto cornerNormal = [&](size_t f, DWORD v) {
        const Face& face = mesh.faces[f];
        Point3 n(0.0f, 0.0f, 0.0f);
        for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
            const std::uint32_t g = around[i];
            if (g == f || (face.smGroup != 0 && (mesh.faces[g].smGroup & face.smGroup) && DotProd(fn[g], fn[f]) >= 0.0f)) n += fn[g];
        }
        n = unit(n);
        return n.x == 0.0f && n.y == 0.0f && n.z == 0.0f ? fallback(v) : n;
    };
    // Per face, a bit per corner whose normal is its vertex's whole sum (most of a smooth mesh).
    std::vector<std::uint8_t> whole(NF, 0);
#pragma omp parallel for schedule(static) if (parallel)
    for (std::int64_t i = 0; i < faceCount; ++i) {
        const size_t f = static_cast<size_t>(i);
        if (!valid(mesh.faces[f])) continue;
        std::uint8_t bits = 0;
        for (int k = 0; k < 3; ++k) {
            const DWORD v = mesh.faces[f].v[k];
            if (smooth[v] || allCount(f, v)) bits |= static_cast<std::uint8_t>(1u << k);
        }
        whole[f] = bits;
    }

    // Where few corners (creases, folds) have a normal other than their vertex's whole sum, theirs
    // are worked out now; then only they and the sums are read, and the arrays that made them (as
    // large as the mesh) go before the vertices are written.
    std::vector<std::uint32_t> special; // faces with such a corner, in order
    std::vector<Point3> specialNormals; // three a face of special
    bool early = !allSpecified;
    {
        size_t count = 0;
        for (size_t f = 0; f < NF; ++f) count += valid(mesh.faces[f]) && whole[f] != 7 ? 1 : 0;
        early = early && count <= F / 16;
        if (early) {
            special.reserve(count);
            specialNormals.reserve(count * 3);
            for (size_t f = 0; f < NF; ++f) {
                if (!valid(mesh.faces[f]) || whole[f] == 7) continue;
                special.push_back(static_cast<std::uint32_t>(f));
                for (int j = 0; j < 3; ++j)
                    specialNormals.push_back((whole[f] >> j & 1u) ? Point3(0.0f, 0.0f, 0.0f) : cornerNormal(f, mesh.faces[f].v[j]));
            }
            release(fn), release(start), release(around), release(smooth);
        }
    }
    auto normalOf = [&](size_t f, int j, DWORD v) {
        if (whole[f] >> j & 1u) return fallback(v);
        if (!early) return cornerNormal(f, v);
        const size_t at = static_cast<size_t>(std::lower_bound(special.begin(), special.end(), static_cast<std::uint32_t>(f)) - special.begin());
        return specialNormals[at * 3 + static_cast<size_t>(j)];
    };
    // Without texture coordinates or colours, and with every corner's normal its vertex's own, the
    // vertices are the mesh's (those the faces use, in order of first use).
    const bool plain = !map && !hasCol && !spec && early && special.empty();

    std::map<MtlID, std::vector<std::uint32_t>> byId;
    for (size_t f = 0; f < F; ++f)
        if (valid(mesh.faces[f])) byId[mesh.faces[f].getMatID()].push_back(static_cast<std::uint32_t>(f));

    std::vector<MeshPrimitive> result;
    std::vector<std::int32_t> head(V, -1); // first emitted corner of each vertex, in this primitive
    for (const auto& [id, faces] : byId) {
        MeshPrimitive p;
        p.id = id;
        p.indices.reserve(faces.size() * 3);
        if (plain) {
            std::vector<DWORD> used; // the vertices in order of first use
            for (std::uint32_t f : faces)
                for (int k = 0; k < 3; ++k) {
                    const DWORD v = mesh.faces[f].v[order(f, k)];
                    if (head[v] < 0) {
                        head[v] = static_cast<std::int32_t>(used.size());
                        used.push_back(v);
                    }
                    p.indices.push_back(static_cast<std::uint32_t>(head[v]));
                }
            const size_t n = used.size();
            p.positions.resize(n * 3);
            p.normals.resize(n * 3);
            for (DWORD v : used) head[v] = -1;
            const std::int64_t written = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(static) if (n > 65536)
            for (std::int64_t k = 0; k < written; ++k) {
                const size_t i = static_cast<size_t>(k);
                const Point3& pos = mesh.verts[used[i]];
                const Point3 nrm = fallback(used[i]);
                p.positions[i * 3] = pos.x, p.positions[i * 3 + 1] = pos.y, p.positions[i * 3 + 2] = pos.z;
                p.normals[i * 3] = nrm.x, p.normals[i * 3 + 1] = nrm.y, p.normals[i * 3 + 2] = nrm.z;
            }
            result.push_back(std::move(p));
            continue;
        }
        std::vector<Corner> corners;
        std::vector<std::int32_t> next;
        corners.reserve(faces.size() * 3 / 2);
        for (std::uint32_t f : faces) {
            for (int k = 0; k < 3; ++k) {
                const int j = order(f, k);
                const DWORD v = mesh.faces[f].v[j];
                Point3 n;
                if (spec && spec->CornerNormal(static_cast<int>(f), j, n)) n = flipped(f) ? -n : n;
                else n = normalOf(f, j, v);
                const Corner c{v, map ? map->tf[f].t[j] : 0, hasCol ? mesh.vcFace[f].t[j] : 0, n};
                std::int32_t at = head[v];
                while (at >= 0) {
                    const Corner& e = corners[static_cast<size_t>(at)];
                    if (e.tv == c.tv && e.vc == c.vc && e.n.x == c.n.x && e.n.y == c.n.y && e.n.z == c.n.z) break;
                    at = next[static_cast<size_t>(at)];
                }
                if (at < 0) {
                    at = static_cast<std::int32_t>(corners.size());
                    corners.push_back(c);
                    next.push_back(head[v]);
                    head[v] = at;
                }
                p.indices.push_back(static_cast<std::uint32_t>(at));
            }
        }
        const size_t n = corners.size();
        p.positions.resize(n * 3);
        p.normals.resize(n * 3);
        if (map) p.uvs.resize(n * 2);
        if (colors) p.colors.resize(n * 3);
        if (ages) p.ages.resize(n);
        for (const Corner& c : corners) head[c.v] = -1;
        const std::int64_t written = static_cast<std::int64_t>(n);
#pragma omp parallel for schedule(static) if (n > 65536)
        for (std::int64_t k = 0; k < written; ++k) {
            const size_t i = static_cast<size_t>(k);
            const Corner& c = corners[i];
            const Point3& pos = mesh.verts[c.v];
            p.positions[i * 3] = pos.x, p.positions[i * 3 + 1] = pos.y, p.positions[i * 3 + 2] = pos.z;
            p.normals[i * 3] = c.n.x, p.normals[i * 3 + 1] = c.n.y, p.normals[i * 3 + 2] = c.n.z;
            if (map) {
                const Point3 t = c.tv < map->tv.size() ? map->tv[c.tv] : Point3(0.0f, 0.0f, 0.0f);
                p.uvs[i * 2] = t.x, p.uvs[i * 2 + 1] = t.y;
            }
            const Point3 col = hasCol && c.vc < mesh.vertCol.size() ? mesh.vertCol[c.vc] : Point3(1.0f, 1.0f, 1.0f);
            if (colors) p.colors[i * 3] = col.x, p.colors[i * 3 + 1] = col.y, p.colors[i * 3 + 2] = col.z;
            if (ages) p.ages[i] = col.x;
        }
        result.push_back(std::move(p));
    }
    return result;
}
