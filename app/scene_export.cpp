#include "scene_export.h"
#include <assimp/Exporter.hpp>
#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include "app_error.h"
#include "atomic_file.h"
#include "confined_io.h"
#include "gltf_uri.h"
#include "interface.h"
#include "output_checks.h"
#include "object.h"
#include "png_write.h"
#include "spline_shape.h"

namespace {

struct Format {
    const char* ext;
    const char* assimpId;
    bool lines;         // line primitives survive in the format
    bool embedTextures; // textures go inside the file
    bool flatten;       // the writer ignores node transforms: bake them into the meshes
    UpAxis up;
};

const Format kFormats[] = {
    {"glb", "glb2", true, true, false, UpAxis::Y},
    {"gltf", "gltf2", true, true, false, UpAxis::Y},
    {"obj", "obj", true, false, false, UpAxis::Y},
    {"fbx", "fbxa", false, false, false, UpAxis::Y},
    {"ply", "ply", false, false, true, UpAxis::Y},
    {"dae", "collada", true, false, false, UpAxis::Y},
};

const Format* findFormat(const std::string& ext) {
    for (const Format& f : kFormats)
        if (ext == f.ext) return &f;
    return nullptr;
}

aiMatrix4x4 toAssimp(const Matrix3& m) {
    // Row vectors (p * M) to Assimp's column vectors (M * p).
    return aiMatrix4x4(m[0].x, m[1].x, m[2].x, m[3].x, m[0].y, m[1].y, m[2].y, m[3].y, m[0].z, m[1].z, m[2].z,
                       m[3].z, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The texture channel of a mesh: channel 1 as the host's materials use it, else the first other
// channel that carries coordinates.
int uvChannel(const Mesh& mesh) {
    if (mesh.mapSupport(1)) return 1;
    for (int ch = 2; ch < mesh.getNumMaps(); ++ch)
        if (mesh.mapSupport(ch)) return ch;
    return mesh.mapSupport(0) ? 0 : -100;
}

Point3 faceNormal(const Mesh& mesh, const Face& f) {
    const Point3& a = mesh.verts[f.v[0]];
    const Point3& b = mesh.verts[f.v[1]];
    const Point3& c = mesh.verts[f.v[2]];
    return CrossProd(b - a, c - a); // area weighted
}

struct CornerKey {
    DWORD v, tv, vc;
    float nx, ny, nz;
    bool operator==(const CornerKey& o) const {
        return v == o.v && tv == o.tv && vc == o.vc && nx == o.nx && ny == o.ny && nz == o.nz;
    }
};
struct CornerHash {
    size_t operator()(const CornerKey& k) const {
        size_t h = k.v * 2654435761u ^ (k.tv + 0x9e3779b9u) * 40503u ^ k.vc * 977u;
        uint32_t bits;
        std::memcpy(&bits, &k.nx, 4);
        h ^= bits * 31u;
        std::memcpy(&bits, &k.ny, 4);
        h ^= bits * 131u;
        std::memcpy(&bits, &k.nz, 4);
        return h ^ bits * 1031u;
    }
};

// Smooth normals per face corner: the faces around a vertex that share a smoothing group with
// the face are averaged; a face in no group stays flat.
std::vector<Point3> cornerNormals(const Mesh& mesh) {
    std::vector<std::vector<int>> around(mesh.verts.size());
    std::vector<Point3> fn(mesh.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        fn[f] = faceNormal(mesh, mesh.faces[f]);
        for (int k = 0; k < 3; ++k)
            if (mesh.faces[f].v[k] < around.size()) around[mesh.faces[f].v[k]].push_back(static_cast<int>(f));
    }
    std::vector<Point3> out(mesh.faces.size() * 3);
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        for (int k = 0; k < 3; ++k) {
            Point3 n = fn[f];
            if (face.smGroup != 0)
                for (int g : around[face.v[k]])
                    if (g != static_cast<int>(f) && (mesh.faces[static_cast<size_t>(g)].smGroup & face.smGroup))
                        n += fn[static_cast<size_t>(g)];
            out[f * 3 + k] = Normalize(n);
        }
    }
    return out;
}

// One Assimp mesh per material ID of the host mesh.
std::vector<aiMesh*> convertMesh(const Mesh& mesh, const std::string& name, unsigned material) {
    std::vector<aiMesh*> result;
    int ch = uvChannel(mesh);
    const MeshMap* map = ch >= 0 ? &mesh.Map(ch) : nullptr;
    if (map && map->tf.size() != mesh.faces.size()) map = nullptr;
    bool colors = !mesh.vertCol.empty() && mesh.vcFace.size() == mesh.faces.size();
    std::vector<Point3> normals = cornerNormals(mesh);

    std::map<MtlID, std::vector<size_t>> byId;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        if (face.v[0] >= mesh.verts.size() || face.v[1] >= mesh.verts.size() || face.v[2] >= mesh.verts.size())
            continue;
        byId[face.getMatID()].push_back(f);
    }
    for (const auto& [id, faces] : byId) {
        std::unordered_map<CornerKey, unsigned, CornerHash> index;
        std::vector<CornerKey> corners;
        std::vector<unsigned> tri;
        for (size_t f : faces) {
            for (int k = 0; k < 3; ++k) {
                const Point3& n = normals[f * 3 + k];
                CornerKey key{mesh.faces[f].v[k], map ? map->tf[f].t[k] : 0, colors ? mesh.vcFace[f].t[k] : 0,
                              n.x, n.y, n.z};
                auto it = index.emplace(key, static_cast<unsigned>(corners.size()));
                if (it.second) corners.push_back(key);
                tri.push_back(it.first->second);
            }
        }
        auto* am = new aiMesh();
        am->mName = byId.size() > 1 ? name + "_id" + std::to_string(id) : name;
        am->mMaterialIndex = material;
        am->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        am->mNumVertices = static_cast<unsigned>(corners.size());
        am->mVertices = new aiVector3D[corners.size()];
        am->mNormals = new aiVector3D[corners.size()];
        if (map) {
            am->mTextureCoords[0] = new aiVector3D[corners.size()];
            am->mNumUVComponents[0] = 2;
        }
        if (colors) am->mColors[0] = new aiColor4D[corners.size()];
        for (size_t i = 0; i < corners.size(); ++i) {
            const CornerKey& c = corners[i];
            const Point3& p = mesh.verts[c.v];
            am->mVertices[i] = aiVector3D(p.x, p.y, p.z);
            am->mNormals[i] = aiVector3D(c.nx, c.ny, c.nz);
            if (map) {
                Point3 t = c.tv < map->tv.size() ? map->tv[c.tv] : Point3(0.0f, 0.0f, 0.0f);
                am->mTextureCoords[0][i] = aiVector3D(t.x, t.y, 0.0f);
            }
            if (colors) {
                Point3 col = c.vc < mesh.vertCol.size() ? mesh.vertCol[c.vc] : Point3(1.0f, 1.0f, 1.0f);
                am->mColors[0][i] = aiColor4D(col.x, col.y, col.z, 1.0f);
            }
        }
        am->mNumFaces = static_cast<unsigned>(faces.size());
        am->mFaces = new aiFace[faces.size()];
        for (size_t f = 0; f < faces.size(); ++f) {
            am->mFaces[f].mNumIndices = 3;
            am->mFaces[f].mIndices = new unsigned[3]{tri[f * 3], tri[f * 3 + 1], tri[f * 3 + 2]};
        }
        result.push_back(am);
    }
    return result;
}

// A spline shape as line segments, each Bezier segment sampled along its curve.
aiMesh* convertShape(BezierShape& shape, const std::string& name, unsigned material) {
    constexpr int kSteps = 6;
    std::vector<Point3> pts;
    std::vector<std::pair<unsigned, unsigned>> segs;
    for (int s = 0; s < shape.splineCount; ++s) {
        Spline3D* sp = shape.GetSpline(s);
        if (sp->KnotCount() < 2) continue;
        sp->ComputeBezPoints();
        unsigned first = static_cast<unsigned>(pts.size());
        pts.push_back(sp->GetKnotPoint(0));
        for (int seg = 0; seg < sp->Segments(); ++seg) {
            for (int k = 1; k <= kSteps; ++k) {
                bool closing = sp->Closed() && seg == sp->Segments() - 1 && k == kSteps;
                unsigned prev = static_cast<unsigned>(pts.size() - 1);
                if (closing) {
                    segs.emplace_back(prev, first);
                } else {
                    pts.push_back(sp->InterpBezier3D(seg, static_cast<float>(k) / kSteps));
                    segs.emplace_back(prev, static_cast<unsigned>(pts.size() - 1));
                }
            }
        }
    }
    if (segs.empty()) return nullptr;
    auto* am = new aiMesh();
    am->mName = name;
    am->mMaterialIndex = material;
    am->mPrimitiveTypes = aiPrimitiveType_LINE;
    am->mNumVertices = static_cast<unsigned>(pts.size());
    am->mVertices = new aiVector3D[pts.size()];
    for (size_t i = 0; i < pts.size(); ++i) am->mVertices[i] = aiVector3D(pts[i].x, pts[i].y, pts[i].z);
    am->mNumFaces = static_cast<unsigned>(segs.size());
    am->mFaces = new aiFace[segs.size()];
    for (size_t i = 0; i < segs.size(); ++i) {
        am->mFaces[i].mNumIndices = 2;
        am->mFaces[i].mIndices = new unsigned[2]{segs[i].first, segs[i].second};
    }
    return am;
}

bool hasTransparency(const Mtl& m) {
    for (size_t i = 3; i < m.texRGBA.size(); i += 4)
        if (m.texRGBA[i] < 255) return true;
    return false;
}

template <class T> T** toArray(std::vector<T*>& v) {
    if (v.empty()) return nullptr;
    T** a = new T*[v.size()];
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

// The Assimp scene under construction; aiScene owns everything once it is handed over.
struct SceneBuilder {
    const Format& format;
    StagedOutput& staged;
    std::vector<aiMesh*> meshes;
    std::vector<aiMaterial*> materials;
    std::vector<aiTexture*> textures;
    std::vector<aiNode*> nodes;
    std::map<const Mtl*, unsigned> materialIndex;
    ExportStats stats;

    unsigned material(const Mtl* m, bool lines) {
        auto it = materialIndex.find(m);
        if (it != materialIndex.end()) return it->second;
        auto* am = new aiMaterial();
        aiString name(m ? m->name : (lines ? "lines" : "default"));
        if (m && m->name.empty()) name = aiString("material" + std::to_string(materials.size()));
        am->AddProperty(&name, AI_MATKEY_NAME);
        Color d = m ? m->diffuse : Color(0.6f, 0.6f, 0.6f);
        aiColor4D diffuse(d.r, d.g, d.b, 1.0f);
        am->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
        am->AddProperty(&diffuse, 1, AI_MATKEY_BASE_COLOR);
        float metallic = 0.0f, roughness = 0.9f;
        am->AddProperty(&metallic, 1, AI_MATKEY_METALLIC_FACTOR);
        am->AddProperty(&roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
        if (m && m->texWidth > 0 && m->texHeight > 0 && !m->texRGBA.empty()) {
            std::vector<unsigned char> png = encodePNG(m->texWidth, m->texHeight, m->texRGBA);
            aiString path;
            if (format.embedTextures) {
                auto* tex = new aiTexture();
                tex->mWidth = static_cast<unsigned>(png.size());
                tex->mHeight = 0;
                std::strcpy(tex->achFormatHint, "png");
                tex->pcData = new aiTexel[(png.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
                std::memcpy(tex->pcData, png.data(), png.size());
                tex->mFilename = aiString(m->name + ".png");
                path = aiString("*" + std::to_string(textures.size()));
                textures.push_back(tex);
            } else {
                std::string file = staged.stem() + "_" + (m->name.empty() ? "texture" : m->name) + ".png";
                writeSide(file, png);
                path = aiString(file);
            }
            ++stats.textures;
            am->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
            if (hasTransparency(*m)) {
                int twoSided = 1;
                am->AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
                if (format.embedTextures) {
                    aiString mode("MASK");
                    float cutoff = 0.5f;
                    am->AddProperty(&mode, AI_MATKEY_GLTF_ALPHAMODE);
                    am->AddProperty(&cutoff, 1, AI_MATKEY_GLTF_ALPHACUTOFF);
                } else {
                    am->AddProperty(&path, AI_MATKEY_TEXTURE_OPACITY(0));
                }
            }
        }
        unsigned idx = static_cast<unsigned>(materials.size());
        materials.push_back(am);
        materialIndex[m] = idx;
        return idx;
    }

    void writeSide(const std::string& file, const std::vector<unsigned char>& bytes) {
        try {
            writeFileChecked(staged.sidePath(file), bytes.data(), bytes.size());
        } catch (const AppError& e) {
            throw AppError(staged.shownAsTarget(e.what()));
        }
    }
};

} // namespace

const std::vector<std::string>& exportExtensions() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l;
        for (const Format& f : kFormats) l.push_back(f.ext);
        return l;
    }();
    return list;
}

ExportStats exportScene(const std::string& path, const ExportOptions& options) {
    std::string ext = fileExtension(path);
    const Format* format = findFormat(ext);
    if (!format) {
        std::string list;
        for (const std::string& e : exportExtensions()) list += (list.empty() ? "." : ", .") + e;
        throw AppError("cannot write '" + path + "': unknown format '" + (ext.empty() ? "" : "." + ext) +
                       "' (use " + list + ")");
    }
    checkWritable(path);
    StagedOutput staged(path);
    SceneBuilder b{*format, staged, {}, {}, {}, {}, {}, {}};

    Interface* ip = GetCOREInterface();
    TimeValue t = ip->GetTime();
    bool isGltf = ext == "glb" || ext == "gltf";
    UpAxis up = (isGltf || options.up == UpAxis::Auto) ? format->up : options.up;
    Matrix3 upTM = up == UpAxis::Y ? zUpToYUp() : Matrix3(TRUE);

    // Meshes of one object and material, shared by every node that shows them.
    std::map<std::pair<Object*, const Mtl*>, std::vector<unsigned>> shared;
    for (INode* node : ip->GetSceneNodes()) {
        if (node->IsHidden() || options.exclude.count(node->GetHandle())) continue;
        Object* base = node->GetObjectRef();
        if (!base) continue;
        const Mtl* mtl = node->GetMtl();
        auto key = std::make_pair(base, mtl);
        auto found = shared.find(key);
        if (found == shared.end()) {
            std::vector<unsigned> ids;
            ObjectState os = node->EvalWorldState(t, TRUE);
            Object* obj = os.obj;
            if (obj && obj->SuperClassID() == GEOMOBJECT_CLASS_ID && obj->CanConvertToType(triObjectClassID)) {
                Object* tri = obj->ConvertToType(t, triObjectClassID);
                if (tri) {
                    const Mesh& mesh = static_cast<TriObject*>(tri)->GetMesh();
                    if (!mesh.faces.empty()) {
                        unsigned mi = b.material(mtl, false);
                        for (aiMesh* am : convertMesh(mesh, node->GetName(), mi)) {
                            ids.push_back(static_cast<unsigned>(b.meshes.size()));
                            b.stats.triangles += static_cast<int>(am->mNumFaces);
                            b.meshes.push_back(am);
                        }
                    }
                    if (tri != obj) tri->DeleteThis();
                }
            } else if (obj && obj->ClassID() == SPLINESHAPE_CLASS_ID && format->lines) {
                auto* ss = static_cast<SplineShape*>(obj);
                if (aiMesh* am = convertShape(ss->shape, node->GetName(), b.material(mtl, true))) {
                    ids.push_back(static_cast<unsigned>(b.meshes.size()));
                    b.meshes.push_back(am);
                    ++b.stats.lineMeshes;
                }
            }
            found = shared.emplace(key, std::move(ids)).first;
        }
        if (found->second.empty()) continue;
        auto* an = new aiNode(node->GetName());
        an->mTransformation = toAssimp(node->GetObjectTM(t) * upTM);
        an->mNumMeshes = static_cast<unsigned>(found->second.size());
        an->mMeshes = new unsigned[an->mNumMeshes];
        for (unsigned i = 0; i < an->mNumMeshes; ++i) an->mMeshes[i] = found->second[i];
        b.nodes.push_back(an);
    }
    if (b.meshes.empty()) {
        for (aiNode* n : b.nodes) delete n;
        for (aiMesh* m : b.meshes) delete m;
        for (aiMaterial* m : b.materials) delete m;
        for (aiTexture* x : b.textures) delete x;
        throw AppError("cannot write '" + path + "': the scene holds nothing to export");
    }

    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    for (aiNode* n : b.nodes) n->mParent = scene->mRootNode;
    scene->mRootNode->mNumChildren = static_cast<unsigned>(b.nodes.size());
    scene->mRootNode->mChildren = toArray(b.nodes);
    scene->mNumMeshes = static_cast<unsigned>(b.meshes.size());
    scene->mMeshes = toArray(b.meshes);
    scene->mNumMaterials = static_cast<unsigned>(b.materials.size());
    scene->mMaterials = toArray(b.materials);
    scene->mNumTextures = static_cast<unsigned>(b.textures.size());
    scene->mTextures = toArray(b.textures);

    b.stats.nodes = static_cast<int>(b.nodes.size());
    b.stats.meshes = static_cast<int>(b.meshes.size());
    b.stats.materials = static_cast<int>(b.materials.size());

    // Writers would put NaN into bounds and accessors, or fail halfway without saying why.
    if (std::string fault = firstNonFinite(*scene); !fault.empty())
        throw AppError("cannot write '" + path + "': " + fault +
                       " (check size parameters such as ivysize, leavesize, branchsize and leafScaleByAgeMult)");
    Assimp::Exporter exporter;
    auto* io = new CheckedWriteIO(); // the exporter owns it; its writers ignore failed writes
    exporter.SetIOHandler(io);
    unsigned pre = format->flatten ? aiProcess_PreTransformVertices : 0u;
    aiReturn written = exporter.Export(scene.get(), format->assimpId, staged.mainPath(), pre);
    try {
        io->check(); // a failed write explains a failed export best
    } catch (const AppError& e) {
        throw AppError(staged.shownAsTarget(e.what()));
    }
    if (written != AI_SUCCESS) throw AppError("cannot write '" + path + "': " + exporter.GetErrorString());
    if (ext == "gltf") {
        try {
            escapeGltfUris(staged.mainPath());
        } catch (const AppError& e) {
            throw AppError(staged.shownAsTarget(e.what()));
        }
    }
    staged.commit();
    return b.stats;
}
