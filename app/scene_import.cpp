#include "scene_import.h"
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include "app_error.h"
#include "atomic_file.h"
#include "import_sandbox.h"
#include "interface.h"
#include "object.h"

namespace {

// FBX states its axes in the file; Assimp passes them on as metadata.
UpAxis upFromMetadata(const ParsedScene& scene, UpAxis fallback, int& sign) {
    sign = 1;
    const double* axis = scene.number("UpAxis");
    if (!axis) return fallback;
    if (const double* s = scene.number("UpAxisSign")) sign = *s < 0 ? -1 : 1;
    if (*axis == 1) return UpAxis::Y;
    if (*axis == 2) return UpAxis::Z;
    return fallback;
}

// Every triangle mesh of the file at its node's place; node transforms are composed in order (a
// parent comes before its children).
void collect(const ParsedScene& scene, Mesh& out, int& meshes, std::vector<ImportedObject>* objects = nullptr) {
    std::vector<aiMatrix4x4> global(scene.nodes.size());
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        const ParsedNode& node = scene.nodes[i];
        const float* t = node.transform;
        aiMatrix4x4 local(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13],
                          t[14], t[15]);
        global[i] = node.parent < 0 ? local : global[static_cast<size_t>(node.parent)] * local;
        const aiMatrix4x4& g = global[i];
        bool mirrored = g.Determinant() < 0.0f;
        const int firstFace = static_cast<int>(out.faces.size());
        for (std::uint32_t k : node.meshes) {
            const ParsedMesh& m = scene.meshes[k];
            if (m.indices.empty()) continue;
            ++meshes;
            DWORD base = static_cast<DWORD>(out.verts.size());
            for (size_t v = 0; v + 2 < m.positions.size(); v += 3) {
                aiVector3D p = g * aiVector3D(m.positions[v], m.positions[v + 1], m.positions[v + 2]);
                out.verts.emplace_back(p.x, p.y, p.z);
            }
            for (size_t f = 0; f + 2 < m.indices.size(); f += 3) {
                Face nf;
                const std::uint32_t* ix = &m.indices[f];
                // A mirroring transform turns the winding over; keep the faces facing out.
                if (mirrored) nf.setVerts(base + ix[0], base + ix[2], base + ix[1]);
                else nf.setVerts(base + ix[0], base + ix[1], base + ix[2]);
                nf.setEdgeVisFlags(1, 1, 1);
                nf.setSmGroup(1);
                out.faces.push_back(nf);
            }
        }
        if (objects && static_cast<int>(out.faces.size()) > firstFace)
            objects->push_back({node.name, firstFace, static_cast<int>(out.faces.size())});
    }
}

} // namespace

ImportResult importScene(const std::string& path, UpAxis up) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw AppError("cannot read '" + path + "': no such file");
    if (fs::is_directory(path, ec)) throw AppError("cannot read '" + path + "': it is a directory");
    // Opening a FIFO would wait for a writer, and a device is no scene file.
    if (!fs::is_regular_file(path, ec)) throw AppError("cannot read '" + path + "': it is not a regular file");
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) throw AppError("cannot read '" + path + "': " + std::strerror(errno));
    }
    std::string ext = fileExtension(path);
    Assimp::Importer importer;
    if (ext.empty() || !importer.IsExtensionSupported("." + ext))
        throw AppError("cannot read '" + path + "': unsupported format" + (ext.empty() ? "" : " '." + ext + "'"));
    const ParsedScene scene = importSandboxed(path);

    ImportResult result;
    int sign = 1;
    UpAxis fileUp = ext == "fbx" ? upFromMetadata(scene, UpAxis::Z, sign) : conventionalUpAxis(ext);
    result.fileUp = up == UpAxis::Auto ? fileUp : up;

    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    collect(scene, mesh, result.meshes, &result.objects);
    if (mesh.faces.empty()) {
        tri->DeleteThis();
        throw AppError("cannot use '" + path + "': it holds no triangles");
    }
    // An infinite or NaN coordinate would carry into every length the ivy measures, and so would
    // one whose square overflows a float (the plug-in measures in floats): far beyond any scene.
    const float kFarthest = 1e15f;
    for (const Point3& v : mesh.verts) {
        if (std::fabs(v.x) <= kFarthest && std::fabs(v.y) <= kFarthest && std::fabs(v.z) <= kFarthest) continue;
        tri->DeleteThis();
        throw AppError("cannot use '" + path + "': it has a vertex with an infinite, undefined or too large" +
                       " coordinate (beyond 1e15)");
    }
    Matrix3 toHost(TRUE);
    if (result.fileUp == UpAxis::Y) toHost = yUpToZUp();
    if (up == UpAxis::Auto && sign < 0) toHost.Scale(Point3(1.0f, -1.0f, -1.0f));
    if (!toHost.IsIdentity())
        for (Point3& v : mesh.verts) v = v * toHost;
    mesh.InvalidateGeomCache();
    result.triangles = mesh.getNumFaces();

    Interface* ip = GetCOREInterface();
    INode* node = ip->CreateObjectNode(tri);
    std::string name = fs::path(path).stem().string();
    ip->MakeNameUnique(name);
    node->SetName(name);
    result.node = node;
    return result;
}
