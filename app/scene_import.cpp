#include "scene_import.h"
#include <assimp/Importer.hpp>
#include <assimp/ai_assert.h>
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
#include "interface.h"
#include "object.h"
#include "ply_reader.h"
#include "scene_units.h"
#include "units.h"


namespace {

// FBX states its axes in the file; Assimp passes them on as metadata.
UpAxis upFromMetadata(const aiScene* scene, UpAxis fallback, int& sign) {
    sign = 1;
    if (!scene->mMetaData) return fallback;
    int axis = -1, s = 1;
    if (!scene->mMetaData->Get("UpAxis", axis)) return fallback;
    if (scene->mMetaData->Get("UpAxisSign", s)) sign = s < 0 ? -1 : 1;
    if (axis == 1) return UpAxis::Y;
    if (axis == 2) return UpAxis::Z;
    return fallback;
}

void collect(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent, Mesh& out, int& meshes,
             std::vector<UVVert>& uvs, bool& anyUV) {
    aiMatrix4x4 global = parent * node->mTransformation;
    bool mirrored = global.Determinant() < 0.0f;
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
        const aiMesh* m = scene->mMeshes[node->mMeshes[k]];
        if (!(m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        ++meshes;
        DWORD base = static_cast<DWORD>(out.verts.size());
        out.verts.reserve(out.verts.size() + m->mNumVertices);
        for (unsigned i = 0; i < m->mNumVertices; ++i) {
            aiVector3D v = global * m->mVertices[i];
            out.verts.emplace_back(v.x, v.y, v.z);
        }
        // Texture coordinates per vertex, as the reader gives them (the first set).
        anyUV = anyUV || m->mTextureCoords[0] != nullptr;
        uvs.resize(out.verts.size() - m->mNumVertices, UVVert(0.0f, 0.0f, 0.0f));
        for (unsigned i = 0; i < m->mNumVertices; ++i)
            uvs.push_back(m->mTextureCoords[0] ? UVVert(m->mTextureCoords[0][i].x, m->mTextureCoords[0][i].y, 0.0f)
                                               : UVVert(0.0f, 0.0f, 0.0f));
        out.faces.reserve(out.faces.size() + m->mNumFaces);
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            const aiFace& face = m->mFaces[f];
            if (face.mNumIndices != 3) continue;
            Face nf;
            // A mirroring transform turns the winding over; keep the faces facing out.
            if (mirrored) nf.setVerts(base + face.mIndices[0], base + face.mIndices[2], base + face.mIndices[1]);
            else nf.setVerts(base + face.mIndices[0], base + face.mIndices[1], base + face.mIndices[2]);
            nf.setEdgeVisFlags(1, 1, 1);
            nf.setSmGroup(1);
            out.faces.push_back(nf);
        }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        collect(scene, node->mChildren[c], global, out, meshes, uvs, anyUV);
}

// PLY and OFF headers state their element counts, and the reader allocates for them before it
// reads a byte more: a header claiming billions of vertices in a small file would take all memory.
// Every element takes at least one byte of the file in either encoding. Assimp also never returns
// from a PLY header that does not end.
void checkHeader(const std::string& path, const std::string& ext) {
    if (ext != "ply" && ext != "off") return;
    std::error_code ec;
    const unsigned long long size = std::filesystem::file_size(path, ec);
    if (ec) return;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    unsigned long long declared = 0;
    auto add = [&declared](const std::string& count) {
        unsigned long long n = 0;
        try {
            n = std::stoull(count);
        } catch (const std::out_of_range&) {
            n = ~0ull; // the reader's own parse wraps such a number to anything
        } catch (...) {
            return; // the reader reports a malformed header itself
        }
        declared = n > ~0ull - declared ? ~0ull : declared + n;
    };
    if (ext == "ply") {
        bool ended = false;
        for (int lines = 0; lines < 4096 && !ended && std::getline(in, line); ++lines) {
            std::istringstream words(line);
            std::string kw, name, count;
            words >> kw;
            ended = kw == "end_header";
            if (kw == "element" && words >> name >> count) add(count);
        }
        if (!ended) throw AppError("cannot read '" + path + "': its PLY header has no end_header line (in its first 4096 lines)");
    } else {
        // "OFF" (possibly with the counts on the same line), comments, then "vertices faces edges".
        std::string word;
        int counts = 0;
        while (counts < 2 && in >> word) {
            if (word[0] == '#') {
                std::getline(in, line);
                continue;
            }
            if (!std::isdigit(static_cast<unsigned char>(word[0]))) {
                if (counts > 0) break;
                continue;
            }
            add(word);
            ++counts;
        }
    }
    if (declared > size)
        throw AppError("cannot read '" + path + "': its header declares " +
                       (declared == ~0ull ? std::string("an impossible number of") : std::to_string(declared)) +
                       " vertices and faces, more than a file of " + std::to_string(size) + " bytes can hold");
}

// The unit a file declares, in metres; 0 when it declares none. glTF is metres by definition;
// Assimp turns Collada into metres itself and passes FBX's unit scale (centimetres per unit) on.
double declaredUnitMeters(const aiScene* scene, const std::string& ext) {
    if (ext == "gltf" || ext == "glb" || ext == "dae") return 1.0;
    if (ext == "fbx" && scene->mMetaData) {
        double d = 0.0;
        float f = 0.0f;
        if (scene->mMetaData->Get("UnitScaleFactor", d) && d > 0.0) return d * 0.01;
        if (scene->mMetaData->Get("UnitScaleFactor", f) && f > 0.0f) return f * 0.01;
        return 0.01; // the format's default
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

// The one call into Assimp's readers.
const aiScene* readWithAssimp(Assimp::Importer& importer, const std::string& path, unsigned steps) {
    return importer.ReadFile(path, steps);
}

ImportResult importScene(const std::string& path, UpAxis up, std::optional<int> units) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw AppError("cannot read '" + path + "': no such file");
    if (fs::is_directory(path, ec)) throw AppError("cannot read '" + path + "': it is a directory");
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) throw AppError("cannot read '" + path + "': " + std::strerror(errno));
    }
    std::string ext = fileExtension(path);
    Assimp::Importer importer;
    if (ext.empty() || !importer.IsExtensionSupported("." + ext))
        throw AppError("cannot read '" + path + "': unsupported format" + (ext.empty() ? "" : " '." + ext + "'"));
    checkHeader(path, ext);
    ImportResult result;
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    const aiScene* scene = nullptr;
    int sign = 1;
    if (ext == "ply") {
        PlyMesh ply;
        try {
            ply = readPly(path);
        } catch (...) {
            tri->DeleteThis();
            throw;
        }
        mesh.verts = std::move(ply.vertices);
        mesh.faces.resize(ply.triangles.size() / 3);
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            Face& nf = mesh.faces[f];
            nf.setVerts(ply.triangles[f * 3], ply.triangles[f * 3 + 1], ply.triangles[f * 3 + 2]);
            nf.setEdgeVisFlags(1, 1, 1);
            nf.setSmGroup(1);
        }
        if (!ply.uvs.empty() && !mesh.faces.empty()) {
            mesh.setMapSupport(1);
            MeshMap& map = mesh.Map(1);
            map.tv.resize(mesh.verts.size());
            for (size_t v = 0; v < map.tv.size(); ++v) map.tv[v] = UVVert(ply.uvs[v * 2], ply.uvs[v * 2 + 1], 0.0f);
            map.tf.resize(mesh.faces.size());
            for (size_t f = 0; f < mesh.faces.size(); ++f)
                map.tf[f].setTVerts(mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]);
        }
        result.meshes = mesh.faces.empty() ? 0 : 1;
        result.declaredFaces = static_cast<long long>(ply.declaredFaces);
    } else {
        // Validation first: on malformed data the later steps stop the process with an assertion.
        // No sorting by primitive type: collect() takes the triangles of mixed meshes itself, and
        // the sort crashes on some malformed PLY faces. Formats that store indexed vertices need no
        // joining (it is most of the read on a big PLY).
        const bool indexed = ext == "off" || ext == "glb" || ext == "gltf";
        scene = readWithAssimp(importer, path,
                               aiProcess_ValidateDataStructure | aiProcess_Triangulate |
                                   (indexed ? 0u : static_cast<unsigned>(aiProcess_JoinIdenticalVertices)) |
                                   aiProcess_FindDegenerates);
        if (!scene || !scene->mRootNode) {
            tri->DeleteThis();
            std::string why = importer.GetErrorString();
            if (why.empty()) why = "the file could not be parsed";
            throw AppError("cannot read '" + path + "': " + why);
        }
        std::vector<UVVert> uvs;
        bool anyUV = false;
        collect(scene, scene->mRootNode, aiMatrix4x4(), mesh, result.meshes, uvs, anyUV);
        if (anyUV && !mesh.faces.empty()) {
            mesh.setMapSupport(1);
            MeshMap& map = mesh.Map(1);
            map.tv = std::move(uvs);
            map.tf.resize(mesh.faces.size());
            for (size_t f = 0; f < mesh.faces.size(); ++f)
                map.tf[f].setTVerts(mesh.faces[f].v[0], mesh.faces[f].v[1], mesh.faces[f].v[2]);
        }
    }
    UpAxis fileUp = ext == "fbx" && scene ? upFromMetadata(scene, UpAxis::Z, sign) : conventionalUpAxis(ext);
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
    const double unitScale = adoptUnits(scene ? declaredUnitMeters(scene, ext) : 0.0, units);
    if (unitScale != 1.0) toHost = toHost * ScaleMatrix(Point3(1.0f, 1.0f, 1.0f) * static_cast<float>(unitScale));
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
