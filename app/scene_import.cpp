#include "scene_import.h"
#include <assimp/Importer.hpp>
#include <assimp/matrix4x4.h>
#include <assimp/vector3.h>
#include <algorithm>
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
#include "scene_units.h"
#include "units.h"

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
// parent comes before its children). Texture coordinates per vertex, as the reader gives them.
void collect(const ParsedScene& scene, Mesh& out, int& meshes, std::vector<UVVert>& uvs, bool& anyUV,
             std::vector<Point3>& normals, bool& anyNormal, std::vector<ImportedObject>& objects) {
    anyUV = false; // texture coordinates are kept when any mesh of triangles has them; normals too
    anyNormal = false;
    for (const ParsedMesh& m : scene.meshes) {
        anyUV = anyUV || (!m.indices.empty() && !m.uvs.empty());
        anyNormal = anyNormal || (!m.indices.empty() && !m.normals.empty());
    }
    std::vector<aiMatrix4x4> global(scene.nodes.size());
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        const ParsedNode& node = scene.nodes[i];
        const float* t = node.transform;
        aiMatrix4x4 local(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13],
                          t[14], t[15]);
        global[i] = node.parent < 0 ? local : global[static_cast<size_t>(node.parent)] * local;
        const aiMatrix4x4& g = global[i];
        const bool identity = g.IsIdentity(), mirrored = g.Determinant() < 0.0f;
        const int firstFace = static_cast<int>(out.faces.size());
        for (std::uint32_t k : node.meshes) {
            const ParsedMesh& m = scene.meshes[k];
            if (m.indices.empty()) continue;
            ++meshes;
            const size_t n = m.positions.size() / 3;
            const DWORD base = static_cast<DWORD>(out.verts.size());
            out.verts.resize(base + n);
            if (identity) std::memcpy(static_cast<void*>(&out.verts[base]), m.positions.data(), n * sizeof(Point3));
            else
                for (size_t v = 0; v < n; ++v) {
                    aiVector3D p = g * aiVector3D(m.positions[v * 3], m.positions[v * 3 + 1], m.positions[v * 3 + 2]);
                    out.verts[base + v] = Point3(p.x, p.y, p.z);
                }
            if (anyNormal) {
                // Normals turn by the inverse transpose; a mesh without them gets none (zero).
                aiMatrix3x3 nm(g);
                nm.Inverse().Transpose();
                normals.resize(base + n, Point3(0.0f, 0.0f, 0.0f));
                if (!m.normals.empty())
                    for (size_t v = 0; v < n; ++v) {
                        aiVector3D d(m.normals[v * 3], m.normals[v * 3 + 1], m.normals[v * 3 + 2]);
                        if (!identity) d = nm * d;
                        const float len = d.Length();
                        if (len > 0.0f && std::isfinite(len)) normals[base + v] = Point3(d.x / len, d.y / len, d.z / len);
                    }
            }
            if (anyUV) {
                uvs.resize(base, UVVert(0.0f, 0.0f, 0.0f));
                for (size_t v = 0; v < n; ++v)
                    uvs.push_back(m.uvs.empty() ? UVVert(0.0f, 0.0f, 0.0f) : UVVert(m.uvs[v * 2], m.uvs[v * 2 + 1], 0.0f));
            }
            const size_t first = out.faces.size();
            out.faces.resize(first + m.indices.size() / 3);
            for (size_t f = 0; f < m.indices.size() / 3; ++f) {
                Face& nf = out.faces[first + f];
                const std::uint32_t* ix = &m.indices[f * 3];
                // A mirroring transform turns the winding over; keep the faces facing out.
                if (mirrored) nf.setVerts(base + ix[0], base + ix[2], base + ix[1]);
                else nf.setVerts(base + ix[0], base + ix[1], base + ix[2]);
                nf.setEdgeVisFlags(1, 1, 1);
                nf.setSmGroup(1);
            }
        }
        if (static_cast<int>(out.faces.size()) > firstFace)
            objects.push_back({node.name, firstFace, static_cast<int>(out.faces.size())});
    }
}

// The unit a file declares, in metres; 0 when it declares none. glTF is metres by definition;
// Assimp turns Collada into metres itself and passes FBX's unit scale (centimetres per unit) on.
double declaredUnitMeters(const ParsedScene& scene, const std::string& ext) {
    if (ext == "gltf" || ext == "glb" || ext == "dae") return 1.0;
    if (ext == "fbx") {
        const double* d = scene.number("UnitScaleFactor");
        return d && *d > 0.0 ? *d * 0.01 : 0.01; // centimetres: the format's default
    }
    return 0.0;
}

// Sets the scene's unit (the one asked for, else the file's, else metres) and returns the factor
// that turns the file's numbers into it.
double adoptUnits(double fileMeters, std::optional<int> units) {
    if (units) SetSystemUnitInfo(*units, 1.0f);
    else if (fileMeters > 0.0) {
        const int types[] = {UNITS_MILLIMETERS, UNITS_CENTIMETERS, UNITS_METERS, UNITS_INCHES, UNITS_FEET, UNITS_KILOMETERS};
        int type = UNITS_CENTIMETERS;
        float scale = static_cast<float>(fileMeters / 0.01);
        for (int t : types)
            if (std::fabs(unitTypeInMeters(t) / fileMeters - 1.0) < 1e-6) type = t, scale = 1.0f;
        SetSystemUnitInfo(type, scale);
    } else {
        SetSystemUnitInfo(UNITS_METERS, 1.0f);
    }
    return fileMeters > 0.0 ? fileMeters / systemUnitMeters() : 1.0;
}

} // namespace

ImportResult importScene(const std::string& path, UpAxis up, std::optional<int> units) {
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
    result.declaredFaces = scene.declaredFaces;
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    int sign = 1;
    std::vector<UVVert> uvs;
    std::vector<Point3> normals;
    bool anyUV = false, anyNormal = false;
    collect(scene, mesh, result.meshes, uvs, anyUV, normals, anyNormal, result.objects);
    if (anyUV && !mesh.faces.empty()) {
        mesh.setMapSupport(1);
        MeshMap& map = mesh.Map(1);
        map.tv = std::move(uvs);
        map.tf.resize(mesh.faces.size());
        for (size_t f = 0; f < mesh.faces.size(); ++f)
            map.tf[f].setTVerts(mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]);
    }
    UpAxis fileUp = ext == "fbx" ? upFromMetadata(scene, UpAxis::Z, sign) : conventionalUpAxis(ext);
    result.fileUp = up == UpAxis::Auto ? fileUp : up;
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
    const double unitScale = adoptUnits(declaredUnitMeters(scene, ext), units);
    if (unitScale != 1.0) toHost = toHost * ScaleMatrix(Point3(1.0f, 1.0f, 1.0f) * static_cast<float>(unitScale));
    if (up == UpAxis::Auto && sign < 0) toHost.Scale(Point3(1.0f, -1.0f, -1.0f));
    if (!toHost.IsIdentity())
        for (Point3& v : mesh.verts) v = v * toHost;
    if (anyNormal) {
        // The file's own normals, one per vertex; a vertex without one (zero) leaves its corners
        // to the smoothing groups.
        if (!toHost.IsIdentity())
            for (Point3& n : normals)
                if (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f) n = Normalize(VectorTransform(toHost, n));
        mesh.SpecifyNormals();
        MeshNormalSpec& spec = *mesh.GetSpecifiedNormals();
        spec.SetNumNormals(static_cast<int>(normals.size()));
        std::copy(normals.begin(), normals.end(), &spec.Normal(0));
        spec.SetNumFaces(mesh.getNumFaces());
        for (int f = 0; f < mesh.getNumFaces(); ++f) {
            const Face& face = mesh.faces[static_cast<size_t>(f)];
            for (int k = 0; k < 3; ++k) {
                const Point3& n = normals[face.v[k]];
                spec.Face(f).SetNormalID(k, n.x != 0.0f || n.y != 0.0f || n.z != 0.0f ? static_cast<int>(face.v[k]) : -1);
            }
        }
    }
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
