/*
 * Flattens a mesh into indexed vertex arrays, one set per material ID. A first pass computes face
 * normals and lists the faces around each vertex; corner normals are then built from both. A
 * second pass groups the faces by material, merges equal corners through a linked list per vertex,
 * and expands the survivors into flat arrays. Faces that name a vertex out of range are left out
 * of every pass.
 */
#include "export_mesh.h"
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
    // Texture faces are looked up by mesh face number, so a map with a different face count cannot
    // be used and is dropped.
    if (map && map->tf.size() != F) map = nullptr;
    const bool hasCol = !mesh.vertCol.empty() && mesh.vcFace.size() == F;
    const bool colors = hasCol && o.colors, ages = hasCol && o.ageFromColors;
    auto flipped = [&](size_t f) { return o.flip && f < o.flip->size() && (*o.flip)[f]; };
    // Corner k of face f in the written winding.
    auto order = [&](size_t f, int k) { return flipped(f) && k > 0 ? 3 - k : k; };
    auto valid = [&](const Face& face) { return face.v[0] < V && face.v[1] < V && face.v[2] < V; };

    // Area-weighted face normals and the faces around each vertex (compressed rows).
    std::vector<Point3> fn(F);
    std::vector<std::uint32_t> start(V + 1, 0);
    for (size_t f = 0; f < F; ++f) {
        const Face& face = mesh.faces[f];
        if (!valid(face)) continue;
        const Point3 &a = mesh.verts[face.v[0]], &b = mesh.verts[face.v[1]], &c = mesh.verts[face.v[2]];
        // The cross product is twice the face's area long, so summing these unscaled gives large
        // faces more weight. A flipped face swaps the operands to match its written winding.
        fn[f] = flipped(f) ? CrossProd(c - a, b - a) : CrossProd(b - a, c - a);
        for (int k = 0; k < 3; ++k) ++start[face.v[k] + 1];
    }
    // Turns counts into row starts. For triangles 0 1 2 and 0 2 3, start goes from 0 2 1 2 1 to 0
    // 2 3 5 6, so vertex 2 owns entries 3 and 4 of around.
    for (size_t v = 0; v < V; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> around(start[V]);
    {
        // A copy serves as the write cursors, since start itself is needed later to find each row.
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t f = 0; f < F; ++f)
            if (valid(mesh.faces[f]))
                for (int k = 0; k < 3; ++k) around[fill[mesh.faces[f].v[k]]++] = static_cast<std::uint32_t>(f);
    }
    // Smooth normal of a corner: the faces around its vertex that share a smoothing group with the
    // face and do not look away from it (a leaf folded back on itself stays two-sided).
    auto cornerNormal = [&](size_t f, DWORD v) {
        const Face& face = mesh.faces[f];
        Point3 n = fn[f];
        // Group 0 means flat shading, so the face keeps its own normal.
        if (face.smGroup != 0)
            for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
                const std::uint32_t g = around[i];
                if (g != f && (mesh.faces[g].smGroup & face.smGroup) && DotProd(fn[g], fn[f]) >= 0.0f) n += fn[g];
            }
        float len = Length(n);
        // Written as a negation so that NaN fails it too. The fallback sums all faces around the
        // vertex, whatever their groups, and ends at +Z.
        if (!(len > 0.0f) || !std::isfinite(len)) {
            n = Point3(0.0f, 0.0f, 0.0f);
            for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) n += fn[around[i]];
            len = Length(n);
            if (!(len > 0.0f) || !std::isfinite(len)) return Point3(0.0f, 0.0f, 1.0f);
        }
        return n / len;
    };

    // The ordered map makes the primitives come out by ascending ID.
    std::map<MtlID, std::vector<std::uint32_t>> byId;
    for (size_t f = 0; f < F; ++f)
        if (valid(mesh.faces[f])) byId[mesh.faces[f].getMatID()].push_back(static_cast<std::uint32_t>(f));

    std::vector<MeshPrimitive> result;
    std::vector<std::int32_t> head(V, -1); // first emitted corner of each vertex, in this primitive
    for (const auto& [id, faces] : byId) {
        MeshPrimitive p;
        p.id = id;
        std::vector<Corner> corners;
        std::vector<std::int32_t> next;
        corners.reserve(faces.size() * 3 / 2);
        p.indices.reserve(faces.size() * 3);
        for (std::uint32_t f : faces) {
            for (int k = 0; k < 3; ++k) {
                // A flipped face is read as corners 0, 2, 1.
                const int j = order(f, k);
                const DWORD v = mesh.faces[f].v[j];
                const Corner c{v, map ? map->tf[f].t[j] : 0, hasCol ? mesh.vcFace[f].t[j] : 0, cornerNormal(f, v)};
                // Walks the corners already emitted for this vertex, newest first. Normals are
                // compared exactly, so even a rounding difference keeps two corners apart.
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
        for (size_t i = 0; i < n; ++i) {
            const Corner& c = corners[i];
            // Clears only the vertices this primitive used. Otherwise the next one would follow
            // indices into a corner list that no longer exists.
            head[c.v] = -1;
            const Point3& pos = mesh.verts[c.v];
            p.positions[i * 3] = pos.x, p.positions[i * 3 + 1] = pos.y, p.positions[i * 3 + 2] = pos.z;
            p.normals[i * 3] = c.n.x, p.normals[i * 3 + 1] = c.n.y, p.normals[i * 3 + 2] = c.n.z;
            if (map) {
                // A texture index out of range gives 0,0, and a colour index out of range gives
                // white below.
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
