/*
 * Turns a scene of nodes into one binary PLY by walking the nodes three times: for the totals and
 * attributes the header needs, for the vertices, then for the faces. The passes skip line meshes
 * alike and must visit nodes and primitives in the same order, because face indices rely on a
 * running vertex offset. A mesh shared by several nodes is written again for each, in that node's
 * placement.
 */
#include "ply_writer.h"
#include <algorithm>
#include <cmath>
#include "app_error.h"
#include "buffered_file.h"

namespace {

using Out = BufferedFile;

// Header comments end at the line's end.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = '_';
    return s;
}

} // namespace

void writePly(const ExportScene& scene, const std::string& path, const std::string& textureFile) {
    size_t vertices = 0, faces = 0;
    bool normals = false, uvs = false, colors = false, ages = false;
    for (const ExportNode& node : scene.nodes) {
        const ExportMesh& mesh = scene.meshes[node.mesh];
        if (mesh.lines) continue;
        for (const MeshPrimitive& p : mesh.primitives) {
            vertices += p.vertexCount();
            faces += p.indices.size() / 3;
            // One primitive with an attribute turns its column on for the whole file; primitives
            // lacking it get filler values below.
            normals = normals || !p.normals.empty();
            uvs = uvs || !p.uvs.empty();
            colors = colors || !p.colors.empty();
            ages = ages || !p.ages.empty();
        }
    }
    // Checked before the output is opened. It also keeps base from wrapping, since base ends at
    // this total.
    if (vertices > 0xffffffffu) throw AppError("cannot write '" + path + "': too many vertices for 32-bit PLY indices");
    Out o(path);
    std::string h = "ply\nformat binary_little_endian 1.0\ncomment Tendrilla\n";
    if (!textureFile.empty()) h += "comment TextureFile " + oneLine(textureFile) + "\n";
    // Binary records carry no field names, so the properties must be declared in the order the
    // vertex loop puts them.
    h += "element vertex " + std::to_string(vertices) + "\nproperty float x\nproperty float y\nproperty float z\n";
    if (normals) h += "property float nx\nproperty float ny\nproperty float nz\n";
    if (uvs) h += "property float s\nproperty float t\n";
    if (colors) h += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    if (ages) h += "property float age\n";
    h += "element face " + std::to_string(faces) + "\nproperty list uchar uint vertex_indices\nend_header\n";
    o.text(h);
    for (const ExportNode& node : scene.nodes) {
        const ExportMesh& mesh = scene.meshes[node.mesh];
        if (mesh.lines) continue;
        Matrix3 nm = node.tm; // normals by the inverse transpose of the 3x3 part
        nm.SetTrans(Point3(0.0f, 0.0f, 0.0f));
        nm = Inverse(nm);
        for (const MeshPrimitive& p : mesh.primitives)
            for (size_t i = 0; i < p.vertexCount(); ++i) {
                const Point3 v = Point3(p.positions[i * 3], p.positions[i * 3 + 1], p.positions[i * 3 + 2]) * node.tm;
                o.put(v.x), o.put(v.y), o.put(v.z);
                if (normals) {
                    Point3 n(0.0f, 0.0f, 1.0f);
                    if (!p.normals.empty()) {
                        const Point3 a(p.normals[i * 3], p.normals[i * 3 + 1], p.normals[i * 3 + 2]);
                        // Dotting with the rows of the inverse applies its transpose: with x
                        // scaled by 2, (1, 1, 0) becomes (0.5, 1, 0), then about (0.45, 0.89, 0)
                        // at unit length. A zero-length result keeps the (0, 0, 1) filler.
                        const Point3 b(DotProd(nm[0], a), DotProd(nm[1], a), DotProd(nm[2], a));
                        const float len = Length(b);
                        if (len > 0.0f) n = b / len;
                    }
                    o.put(n.x), o.put(n.y), o.put(n.z);
                }
                if (uvs) {
                    const bool has = !p.uvs.empty();
                    o.put(has ? p.uvs[i * 2] : 0.0f), o.put(has ? p.uvs[i * 2 + 1] : 0.0f);
                }
                if (colors)
                    for (int c = 0; c < 3; ++c) {
                        const float x = p.colors.empty() ? 1.0f : p.colors[i * 3 + static_cast<size_t>(c)];
                        // Clamping first keeps the byte from wrapping; 0.5 gives 127.5, which
                        // rounds to 128.
                        o.put(static_cast<unsigned char>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)));
                    }
                if (ages) o.put(p.ages.empty() ? 0.0f : p.ages[i]);
            }
    }
    std::uint32_t base = 0;
    for (const ExportNode& node : scene.nodes) {
        const ExportMesh& mesh = scene.meshes[node.mesh];
        if (mesh.lines) continue;
        // A mirroring transform turns the winding over: keep the fronts.
        const bool mirrored = node.tm.Determinant() < 0.0f;
        for (const MeshPrimitive& p : mesh.primitives) {
            // One or two leftover indices are dropped, matching the division by 3 in the header's
            // face count.
            for (size_t f = 0; f + 3 <= p.indices.size(); f += 3) {
                o.put(static_cast<unsigned char>(3));
                o.put(base + p.indices[f]);
                o.put(base + p.indices[f + (mirrored ? 2 : 1)]);
                o.put(base + p.indices[f + (mirrored ? 1 : 2)]);
            }
            // Indices count from their own primitive's first vertex: after a first primitive of 4
            // vertices, index 0 of the next is written as 4.
            base += static_cast<std::uint32_t>(p.vertexCount());
        }
    }
    o.close();
}
