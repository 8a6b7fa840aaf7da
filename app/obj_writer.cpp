/*
 * Writes the material file first and closes it, then streams the geometry node by node, so a mesh
 * shared by several nodes is written once for each. OBJ indices run through the whole file, so
 * three running bases turn each primitive's own indices into file-wide ones. Names pass through
 * one clean-up wherever a material is defined or used, which keeps the two sides matching.
 */
#include "obj_writer.h"
#include <cctype>
#include <cmath>
#include "buffered_file.h"

namespace {

using Out = BufferedFile;

// OBJ names end at white space.
std::string objName(const std::string& s) {
    std::string out = s.empty() ? "unnamed" : s;
    for (char& c : out)
        if (std::isspace(static_cast<unsigned char>(c))) c = '_';
    return out;
}

} // namespace

void writeObj(const ExportScene& scene, const ObjFiles& files, const std::function<void(double)>& progress) {
    {
        Out m(files.mtl);
        for (const ExportMaterial& mat : scene.materials) {
            m.text("newmtl " + objName(mat.name) + "\nKd ");
            m.num(mat.diffuse.r), m.ch(' '), m.num(mat.diffuse.g), m.ch(' '), m.num(mat.diffuse.b);
            m.text("\nillum 1\n");
            if (mat.mtl) {
                const std::string tex = files.texturePrefix + "_" + mat.name;
                m.text("map_Kd " + tex + ".png\n");
                if (mat.cutout) m.text("map_d " + tex + "_alpha.png\n");
            }
            m.ch('\n');
        }
        m.close();
    }
    Out o(files.obj);
    o.text("# Tendrilla\nmtllib " + files.mtlName + "\n");
    std::uint64_t baseV = 1, baseT = 1, baseN = 1;
    for (const ExportNode& node : scene.nodes) {
        // The share is that of the nodes already finished: four nodes report 0, 0.25, 0.5 and
        // 0.75, and 1 is not reported.
        if (progress) progress(static_cast<double>(&node - scene.nodes.data()) / static_cast<double>(scene.nodes.size()));
        const ExportMesh& mesh = scene.meshes[node.mesh];
        // Normals by the inverse transpose of the node's 3x3 part.
        Matrix3 nm = node.tm;
        nm.SetTrans(Point3(0.0f, 0.0f, 0.0f));
        nm = Inverse(nm);
        for (const MeshPrimitive& p : mesh.primitives) {
            const size_t n = p.vertexCount();
            // Line meshes get neither texture coordinates nor normals, even if the primitive holds
            // some, so their records carry bare vertex indices.
            const bool uv = !p.uvs.empty() && !mesh.lines, nor = !p.normals.empty() && !mesh.lines;
            o.text("o " + objName(node.name) + (mesh.primitives.size() > 1 ? "_id" + std::to_string(p.id) : "") + "\n");
            for (size_t i = 0; i < n; ++i) {
                const Point3 v = Point3(p.positions[i * 3], p.positions[i * 3 + 1], p.positions[i * 3 + 2]) * node.tm;
                o.text("v "), o.num(v.x), o.ch(' '), o.num(v.y), o.ch(' '), o.num(v.z);
                if (!p.colors.empty())
                    for (int c = 0; c < 3; ++c) o.ch(' '), o.num(p.colors[i * 3 + static_cast<size_t>(c)]);
                o.ch('\n');
            }
            if (uv)
                for (size_t i = 0; i < n; ++i) o.text("vt "), o.num(p.uvs[i * 2]), o.ch(' '), o.num(p.uvs[i * 2 + 1]), o.ch('\n');
            if (nor)
                for (size_t i = 0; i < n; ++i) {
                    const Point3 a(p.normals[i * 3], p.normals[i * 3 + 1], p.normals[i * 3 + 2]);
                    // Row vectors: n' = M^-T n is n times the inverse's transpose, i.e. the inverse's rows dotted with n.
                    Point3 b(DotProd(nm[0], a), DotProd(nm[1], a), DotProd(nm[2], a));
                    const float len = Length(b);
                    // A normal that comes out with no length, or an undefined one, becomes +Z
                    // rather than being divided by zero.
                    b = len > 0.0f ? b / len : Point3(0.0f, 0.0f, 1.0f);
                    o.text("vn "), o.num(b.x), o.ch(' '), o.num(b.y), o.ch(' '), o.num(b.z), o.ch('\n');
                }
            o.text("usemtl " + objName(scene.materials[mesh.material].name) + "\n");
            const bool mirrored = node.tm.Determinant() < 0.0f;
            const size_t per = mesh.lines ? 2 : 3;
            for (size_t f = 0; f + per <= p.indices.size(); f += per) {
                o.text(mesh.lines ? "l" : "f");
                for (size_t k = 0; k < per; ++k) {
                    // A mirroring transform turns the winding over: keep the fronts.
                    const size_t j = mirrored && per == 3 && k > 0 ? 3 - k : k;
                    const std::uint64_t i = p.indices[f + j];
                    o.ch(' '), o.num(baseV + i);
                    // Gives v/t, v/t/n, v//n or plain v: with normals alone, this slash and the
                    // one before the normal leave the texture place empty.
                    if (uv || nor) o.ch('/');
                    if (uv) o.num(baseT + i);
                    if (nor) o.ch('/'), o.num(baseN + i);
                }
                o.ch('\n');
            }
            // The bases part ways when a primitive lacks an attribute. After 4 vertices without
            // texture coordinates, index 2 of the next primitive is vertex 5 + 2 = 7 but texture
            // coordinate 1 + 2 = 3.
            baseV += n;
            if (uv) baseT += n;
            if (nor) baseN += n;
        }
    }
    o.close();
}
