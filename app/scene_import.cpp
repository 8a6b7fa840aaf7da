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

// Assimp's post-processing asserts on some malformed meshes that its validation lets through
// (Triangulate, on a PLY whose properties are garbled), and its assertions abort the process. The
// library calls this handler through its procedure linkage table, so ours takes its place and turns
// the assertion into an exception: ReadFile catches it and returns no scene.
namespace Assimp {
void aiAssertViolation(const char* failedExpression, const char* file, int line) {
    throw std::runtime_error(std::string("Assimp's check ") + failedExpression + " failed (" + file + ":" +
                             std::to_string(line) + ")");
}
} // namespace Assimp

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
             std::vector<ImportedObject>* objects = nullptr) {
    aiMatrix4x4 global = parent * node->mTransformation;
    const int firstFace = static_cast<int>(out.faces.size());
    bool mirrored = global.Determinant() < 0.0f;
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
        const aiMesh* m = scene->mMeshes[node->mMeshes[k]];
        if (!(m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        ++meshes;
        DWORD base = static_cast<DWORD>(out.verts.size());
        for (unsigned i = 0; i < m->mNumVertices; ++i) {
            aiVector3D v = global * m->mVertices[i];
            out.verts.emplace_back(v.x, v.y, v.z);
        }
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
    if (objects && static_cast<int>(out.faces.size()) > firstFace)
        objects->push_back({node->mName.C_Str(), firstFace, static_cast<int>(out.faces.size())});
    for (unsigned c = 0; c < node->mNumChildren; ++c) collect(scene, node->mChildren[c], global, out, meshes, objects);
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

} // namespace

ImportResult importScene(const std::string& path, UpAxis up) {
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
    // Validation first: on malformed data the later steps stop the process with an assertion. No
    // sorting by primitive type: collect() takes the triangles of mixed meshes itself, and the sort
    // crashes on some malformed PLY faces.
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                  aiProcess_FindDegenerates);
    if (!scene || !scene->mRootNode) {
        std::string why = importer.GetErrorString();
        if (why.empty()) why = "the file could not be parsed";
        throw AppError("cannot read '" + path + "': " + why);
    }

    ImportResult result;
    int sign = 1;
    UpAxis fileUp = ext == "fbx" ? upFromMetadata(scene, UpAxis::Z, sign) : conventionalUpAxis(ext);
    result.fileUp = up == UpAxis::Auto ? fileUp : up;

    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    collect(scene, scene->mRootNode, aiMatrix4x4(), mesh, result.meshes, &result.objects);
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
