#include "scene_export.h"
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include "app_error.h"
#include "atomic_file.h"
#include "confined_io.h"
#include "export_scene.h"
#include "gltf_animation.h"
#include "gltf_uri.h"
#include "gltf_writer.h"
#include "interface.h"
#include "obj_writer.h"
#include "resource_budget.h"
#include "object.h"
#include "output_checks.h"
#include "ply_writer.h"
#include "png_write.h"
#include "scene_units.h"
#include "spline_shape.h"
#include "nearest_surface.h"

namespace {

// The share of an export's time spent gathering the scene (the rest writes it).
constexpr double kCollectShare = 0.5;

// The writer's share of the work, after the gathering.
std::function<void(double)> writerProgress(const ExportOptions& options) {
    if (!options.progress) return {};
    return [&options](double f) { options.progress(kCollectShare + (1.0 - kCollectShare) * f); };
}

struct Format {
    const char* ext;
    const char* assimpId; // null: written by our own glTF writer
    bool lines;           // line primitives survive in the format
    bool flatten;         // the writer ignores node transforms: bake them into the meshes
    bool sameAttributes;  // every mesh must carry the same vertex attributes (one vertex list)
    bool materials;       // false: readers show a mesh by its vertex colours alone
    double unitMeters;    // the format's declared unit; 0: the scene's numbers as they stand
};

const Format kFormats[] = {
    {"glb", nullptr, true, false, false, true, 1.0},
    {"gltf", nullptr, true, false, false, true, 1.0},
    {"obj", "obj", true, false, true, true, 0.0}, // our writer (obj_writer.cpp): Assimp's takes 10 s at 1M triangles
    {"fbx", "fbxa", false, false, false, true, 0.01}, // Assimp's writers declare UnitScaleFactor 1: centimetres
    {"ply", "ply", false, true, true, false, 0.0}, // our writer (ply_writer.cpp): the age as a property of its own
    {"dae", "collada", true, false, false, true, 1.0}, // <unit meter="1">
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

// A spline shape as line segments, each Bezier segment sampled along its curve.
MeshPrimitive convertShape(BezierShape& shape) {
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
    MeshPrimitive p;
    for (const Point3& q : pts) p.positions.insert(p.positions.end(), {q.x, q.y, q.z});
    for (const auto& [a, b] : segs) p.indices.insert(p.indices.end(), {a, b});
    return p;
}

bool hasTransparency(const Mtl& m) {
    for (size_t i = 3; i < m.texRGBA.size(); i += 4)
        if (m.texRGBA[i] < 255) return true;
    return false;
}

bool isLeafMaterial(const Mtl* m) { return m && m->name.rfind("ivyLeaf", 0) == 0; }
bool isIvyMaterial(const Mtl* m) {
    return m && (m->name.rfind("ivyLeaf", 0) == 0 || m->name.rfind("ivyBark", 0) == 0 || m->name.rfind("ivySpline", 0) == 0);
}

// A node's mesh at time t, converted when its object is not a mesh; the holder deletes a copy.
struct NodeMesh {
    Object* made = nullptr;
    const Mesh* mesh = nullptr;
    NodeMesh(INode* node, TimeValue t) {
        ObjectState os = node->EvalWorldState(t, TRUE);
        Object* obj = os.obj;
        if (!obj || obj->SuperClassID() != GEOMOBJECT_CLASS_ID || !obj->CanConvertToType(triObjectClassID)) return;
        Object* tri = obj->ConvertToType(t, triObjectClassID);
        if (!tri) return;
        if (tri != obj) made = tri;
        mesh = &static_cast<TriObject*>(tri)->GetMesh();
    }
    ~NodeMesh() {
        if (made) made->DeleteThis();
    }
    NodeMesh(const NodeMesh&) = delete;
    NodeMesh& operator=(const NodeMesh&) = delete;
};

// The surface the leaves grow on: every visible mesh that is not ivy (the climb mesh also when it
// is left out of the file), in world space.
std::unique_ptr<NearestSurface> climbSurface(TimeValue t) {
    std::vector<Point3> verts;
    std::vector<std::uint32_t> triangles;
    for (INode* node : GetCOREInterface()->GetSceneNodes()) {
        if (node->IsHidden() || isIvyMaterial(node->GetMtl())) continue;
        NodeMesh nm(node, t);
        if (!nm.mesh) continue;
        const Matrix3 tm = node->GetObjectTM(t);
        const size_t base = verts.size(), n = nm.mesh->verts.size();
        verts.resize(base + n);
        if (tm.IsIdentity()) std::copy(nm.mesh->verts.begin(), nm.mesh->verts.end(), verts.begin() + static_cast<std::ptrdiff_t>(base));
        else
            for (size_t v = 0; v < n; ++v) verts[base + v] = nm.mesh->verts[v] * tm;
        const size_t first = triangles.size();
        const std::int64_t faces = static_cast<std::int64_t>(nm.mesh->faces.size());
        triangles.resize(first + static_cast<size_t>(faces) * 3);
        const Face* face = nm.mesh->faces.data();
#pragma omp parallel for schedule(static) if (faces > 65536)
        for (std::int64_t f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k) {
                const DWORD v = face[f].v[k];
                // A vertex the mesh lacks stays out of range, and its face out of the search.
                triangles[first + static_cast<size_t>(f) * 3 + static_cast<size_t>(k)] = v < n ? static_cast<std::uint32_t>(base + v) : ~0u;
            }
    }
    return std::make_unique<NearestSurface>(std::move(verts), std::move(triangles));
}

// Per face of each leaf node's mesh: whether its front (winding) looks at the climb surface. One
// run of flags a node, found by the node: a map entry and a vector a leaf took some 100 bytes
// each, with leaves by the million.
struct LeafFlips {
    struct Run {
        const INode* node;
        std::uint32_t first, end; // its flags in `in`
        bool operator<(const Run& o) const { return node < o.node; }
    };
    std::vector<Run> runs; // by node
    std::vector<char> in;
    // The node's flags (none for a node without any).
    std::pair<const char*, size_t> find(const INode* node) const {
        auto it = std::lower_bound(runs.begin(), runs.end(), Run{node, 0, 0});
        if (it == runs.end() || it->node != node) return {nullptr, 0};
        return {in.data() + it->first, it->end - it->first};
    }
};

// All the leaves' faces in one parallel pass: most leaves are nodes of two faces.
LeafFlips leavesLookingIn(const std::vector<INode*>& nodes, TimeValue t) {
    LeafFlips out;
    struct Tri {
        Point3 centre, normal;
    };
    std::vector<Tri> tris; // the leaves' faces, each node's a run of them as its flags will be
    for (INode* node : nodes) {
        if (!isLeafMaterial(node->GetMtl())) continue;
        NodeMesh nm(node, t);
        if (!nm.mesh || nm.mesh->faces.empty()) continue;
        const Mesh& mesh = *nm.mesh;
        const Matrix3 tm = node->GetObjectTM(t);
        const bool mirrored = tm.Determinant() < 0.0f;
        const auto first = static_cast<std::uint32_t>(tris.size());
        for (const Face& face : mesh.faces) {
            if (face.v[0] >= mesh.verts.size() || face.v[1] >= mesh.verts.size() || face.v[2] >= mesh.verts.size()) {
                tris.push_back(Tri{Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f)}); // never turned
                continue;
            }
            const Point3 a = mesh.verts[face.v[0]] * tm, b = mesh.verts[face.v[1]] * tm, c = mesh.verts[face.v[2]] * tm;
            const Point3 n = CrossProd(b - a, c - a);
            tris.push_back(Tri{(a + b + c) / 3.0f, mirrored ? -n : n});
        }
        out.runs.push_back({node, first, static_cast<std::uint32_t>(tris.size())});
    }
    if (tris.empty()) return out;
    const std::unique_ptr<NearestSurface> surface = climbSurface(t);
    std::vector<char> in(tris.size(), 0);
    if (!surface->empty()) {
        // Most leaves lie within a leaf's size of the surface: twice the median leaf face's
        // size is how far the first search reaches.
        std::vector<Point3> centres(tris.size());
        std::vector<float> sizes(tris.size());
        for (size_t i = 0; i < tris.size(); ++i) {
            centres[i] = tris[i].centre;
            sizes[i] = std::sqrt(Length(tris[i].normal));
        }
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
        const std::vector<Point3> nearest = surface->nearest(centres, 2.0f * sizes[sizes.size() / 2]);
        for (size_t i = 0; i < tris.size(); ++i) in[i] = DotProd(tris[i].normal, nearest[i] - tris[i].centre) > 0.0f;
    }
    std::sort(out.runs.begin(), out.runs.end()); // the scene lists each node once
    out.in = std::move(in);
    return out;
}

template <class T> T** toArray(std::vector<T*>& v) {
    if (v.empty()) return nullptr;
    T** a = new T*[v.size()];
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

// The host scene as the file will hold it.
ExportScene collectScene(const Format& format, const ExportOptions& options, ExportStats& stats) {
    ExportScene out;
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip->GetTime();
    const bool isGltf = !format.assimpId;
    UpAxis up = (isGltf || options.up == UpAxis::Auto) ? UpAxis::Y : options.up;
    Matrix3 fileTM = up == UpAxis::Y ? zUpToYUp() : Matrix3(TRUE);
    const double scale = format.unitMeters > 0.0 ? systemUnitMeters() / format.unitMeters : 1.0;
    if (scale != 1.0) fileTM = fileTM * ScaleMatrix(Point3(1.0f, 1.0f, 1.0f) * static_cast<float>(scale));
    out.fileTM = fileTM;

    std::map<const Mtl*, unsigned> materialIndex;
    auto material = [&](const Mtl* m, bool lines) {
        auto it = materialIndex.find(m);
        if (it != materialIndex.end()) return it->second;
        ExportMaterial em;
        em.name = m ? (m->name.empty() ? "material" + std::to_string(out.materials.size()) : m->name)
                    : (lines ? "lines" : "default");
        em.diffuse = m ? m->diffuse : Color(0.6f, 0.6f, 0.6f);
        if (m && m->texWidth > 0 && m->texHeight > 0 && !m->texRGBA.empty()) {
            em.mtl = m;
            em.cutout = hasTransparency(*m);
            ++stats.textures;
        }
        out.materials.push_back(em);
        return materialIndex[m] = static_cast<unsigned>(out.materials.size() - 1);
    };

    // How many nodes show each object: a shared leaf mesh is turned over per node as a whole.
    std::map<Object*, int> users;
    std::vector<INode*> nodes;
    const std::vector<INode*> scene = ip->GetSceneNodes();
    nodes.reserve(scene.size());
    for (INode* node : scene) {
        if (node->IsHidden() || options.exclude.count(node->GetHandle()) || !node->GetObjectRef()) continue;
        nodes.push_back(node);
        ++users[node->GetObjectRef()];
    }
    // A node a leaf: grown by doubling, the list held twice its size while it was copied.
    out.nodes.reserve(nodes.size());
    const LeafFlips leafFlips = leavesLookingIn(nodes, t);
    // The flip's trees were built in the worker threads' own heaps, which keep what they free: the
    // mesh arrays made next would be resident on top of it (some 15 MB at a million triangles).
    budget::returnFreeMemory();

    // Meshes of one object, material and winding, shared by every node that shows them. A shared
    // leaf mesh of a few faces gets one variant per pattern of turned faces (a leaf that dips into
    // the surface looks out on both sides of it); a larger one is turned as a whole.
    struct Key {
        Object* obj;
        const Mtl* mtl;
        std::uint64_t turned; // bit per face turned over
        const INode* own;     // a mesh of its own (turned face by face)
        bool operator<(const Key& o) const {
            return std::tie(obj, mtl, turned, own) < std::tie(o.obj, o.mtl, o.turned, o.own);
        }
    };
    std::map<Key, std::vector<unsigned>> shared;
    size_t done = 0;
    for (INode* node : nodes) {
        if (options.progress) options.progress(kCollectShare * static_cast<double>(done++) / static_cast<double>(nodes.size()));
        Object* base = node->GetObjectRef();
        const Mtl* mtl = node->GetMtl();
        const Matrix3 objectTM = node->GetObjectTM(t);
        Key key{base, mtl, 0, nullptr};
        std::vector<char> flip;
        NodeMesh nm(node, t);
        const auto leaf = leafFlips.find(node);
        if (nm.mesh && leaf.first && leaf.second == nm.mesh->faces.size()) {
            flip.assign(leaf.first, leaf.first + leaf.second);
            size_t in = 0;
            for (char c : flip) in += c ? 1 : 0;
            if (users[base] > 1 && flip.size() <= 64) {
                for (size_t f = 0; f < flip.size(); ++f) key.turned |= flip[f] ? std::uint64_t(1) << f : 0;
            } else if (users[base] > 1) {
                key.turned = in * 2 > flip.size() ? 1 : 0;
                std::fill(flip.begin(), flip.end(), static_cast<char>(key.turned));
            } else if (in > 0) {
                key = Key{base, mtl, 1, node};
            }
        }
        auto found = shared.find(key);
        if (found == shared.end()) {
            std::vector<unsigned> ids;
            if (nm.mesh && !nm.mesh->faces.empty()) {
                MeshArrayOptions mo;
                const bool bark = mtl && mtl->name.rfind("ivyBark", 0) == 0;
                // Coordinates of ivy that no texture reads would only be dead weight; the climb
                // mesh keeps its own.
                mo.uvs = !isIvyMaterial(mtl) || (mtl && mtl->texWidth > 0);
                mo.colors = !bark || options.ageAsColor;
                mo.ageFromColors = bark;
                mo.flip = flip.empty() ? nullptr : &flip;
                ExportMesh em;
                em.name = node->GetName();
                em.material = material(mtl, false);
                em.primitives = meshPrimitives(*nm.mesh, mo);
                for (const MeshPrimitive& p : em.primitives) stats.triangles += static_cast<int>(p.indices.size() / 3);
                ids.push_back(static_cast<unsigned>(out.meshes.size()));
                out.meshes.push_back(std::move(em));
            } else if (!nm.mesh) {
                ObjectState os = node->EvalWorldState(t, TRUE);
                if (os.obj && os.obj->ClassID() == SPLINESHAPE_CLASS_ID && format.lines) {
                    MeshPrimitive p = convertShape(static_cast<SplineShape*>(os.obj)->shape);
                    if (!p.indices.empty()) {
                        ExportMesh em;
                        em.name = node->GetName();
                        em.lines = true;
                        em.material = material(mtl, true);
                        em.primitives.push_back(std::move(p));
                        ids.push_back(static_cast<unsigned>(out.meshes.size()));
                        out.meshes.push_back(std::move(em));
                        ++stats.lineMeshes;
                    }
                }
            }
            found = shared.emplace(key, std::move(ids)).first;
        }
        for (unsigned id : found->second) out.nodes.push_back(ExportNode{node->GetName(), objectTM * fileTM, id});
    }
    stats.meshes = static_cast<int>(out.meshes.size());
    stats.materials = static_cast<int>(out.materials.size());
    return out;
}

// The colour a material shows: its diffuse, times the mean of its texture's opaque texels.
Color shownColor(const ExportMaterial& m) {
    if (!m.mtl) return m.diffuse;
    const std::vector<unsigned char>& px = m.mtl->texRGBA;
    double sum[3] = {0.0, 0.0, 0.0};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        if (px[i + 3] < 128) continue;
        for (int c = 0; c < 3; ++c) sum[c] += px[i + static_cast<std::size_t>(c)];
        ++n;
    }
    if (n == 0) return m.diffuse;
    auto mean = [&](int c) { return static_cast<float>(sum[c] / (255.0 * static_cast<double>(n))); };
    return Color(m.diffuse.r * mean(0), m.diffuse.g * mean(1), m.diffuse.b * mean(2));
}

// Where the file keeps no materials, a mesh without colours of its own takes its material's: else
// leaves and bark would show white in every reader.
void colourByMaterial(ExportScene& scene) {
    // Once a material: copied leaves are a mesh each, and share a texture.
    std::vector<Color> shown;
    shown.reserve(scene.materials.size());
    for (const ExportMaterial& m : scene.materials) shown.push_back(shownColor(m));
    for (ExportMesh& m : scene.meshes) {
        if (m.lines || m.material >= shown.size()) continue;
        const Color c = shown[m.material];
        for (MeshPrimitive& p : m.primitives) {
            if (!p.colors.empty()) continue;
            p.colors.resize(p.vertexCount() * 3);
            for (std::size_t v = 0; v < p.vertexCount(); ++v) {
                p.colors[v * 3] = c.r;
                p.colors[v * 3 + 1] = c.g;
                p.colors[v * 3 + 2] = c.b;
            }
        }
    }
}

// Readers of one vertex list per file expect the same attributes on every vertex: meshes without
// colours get white, without texture coordinates zero.
void evenAttributes(ExportScene& scene) {
    bool colors = false, uvs = false;
    for (const ExportMesh& m : scene.meshes)
        for (const MeshPrimitive& p : m.primitives) {
            colors = colors || !p.colors.empty();
            uvs = uvs || !p.uvs.empty();
        }
    for (ExportMesh& m : scene.meshes)
        for (MeshPrimitive& p : m.primitives) {
            if (colors && p.colors.empty()) p.colors.assign(p.vertexCount() * 3, 1.0f);
            if (uvs && p.uvs.empty()) p.uvs.assign(p.vertexCount() * 2, 0.0f);
        }
}

aiMesh* toAssimp(const MeshPrimitive& p, const std::string& name, unsigned material, bool lines) {
    auto* am = new aiMesh();
    am->mName = name;
    am->mMaterialIndex = material;
    am->mPrimitiveTypes = lines ? aiPrimitiveType_LINE : aiPrimitiveType_TRIANGLE;
    const unsigned n = static_cast<unsigned>(p.vertexCount());
    am->mNumVertices = n;
    am->mVertices = new aiVector3D[n];
    std::memcpy(static_cast<void*>(am->mVertices), p.positions.data(), n * sizeof(aiVector3D));
    if (!p.normals.empty()) {
        am->mNormals = new aiVector3D[n];
        std::memcpy(static_cast<void*>(am->mNormals), p.normals.data(), n * sizeof(aiVector3D));
    }
    if (!p.uvs.empty()) {
        am->mTextureCoords[0] = new aiVector3D[n];
        am->mNumUVComponents[0] = 2;
        for (unsigned i = 0; i < n; ++i) am->mTextureCoords[0][i] = aiVector3D(p.uvs[i * 2], p.uvs[i * 2 + 1], 0.0f);
    }
    // The growth age where the format has no attribute of its own: a second texture coordinate set.
    if (!p.ages.empty()) {
        const unsigned set = p.uvs.empty() ? 0 : 1;
        am->mTextureCoords[set] = new aiVector3D[n];
        am->mNumUVComponents[set] = 2;
        for (unsigned i = 0; i < n; ++i) am->mTextureCoords[set][i] = aiVector3D(p.ages[i], 0.0f, 0.0f);
    }
    if (!p.colors.empty()) {
        am->mColors[0] = new aiColor4D[n];
        for (unsigned i = 0; i < n; ++i)
            am->mColors[0][i] = aiColor4D(p.colors[i * 3], p.colors[i * 3 + 1], p.colors[i * 3 + 2], 1.0f);
    }
    const unsigned per = lines ? 2 : 3;
    am->mNumFaces = static_cast<unsigned>(p.indices.size() / per);
    am->mFaces = new aiFace[am->mNumFaces];
    for (unsigned f = 0; f < am->mNumFaces; ++f) {
        am->mFaces[f].mNumIndices = per;
        am->mFaces[f].mIndices = new unsigned[per];
        std::memcpy(am->mFaces[f].mIndices, &p.indices[f * per], per * sizeof(unsigned));
    }
    return am;
}

void writeSide(const StagedOutput& staged, const std::string& file, const std::vector<unsigned char>& bytes) {
    writeFileChecked(staged.sidePath(file), bytes.data(), bytes.size());
}

// The texture's alpha as a grey image: what an opacity map (OBJ's map_d) holds.
std::vector<unsigned char> alphaPng(const Mtl& m) {
    std::vector<unsigned char> grey(m.texRGBA.size());
    for (size_t i = 0; i + 3 < m.texRGBA.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = m.texRGBA[i + 3], grey[i + 3] = 255;
    return encodePNG(m.texWidth, m.texHeight, grey);
}

// Textures beside the file: STEM_MATERIAL.png, and STEM_MATERIAL_alpha.png for an alpha cut.
void writeTextures(const ExportScene& es, const StagedOutput& staged) {
    for (const ExportMaterial& m : es.materials) {
        if (!m.mtl) continue;
        const std::string stem = staged.stem() + "_" + m.name;
        writeSide(staged, stem + ".png", es.texturePng(m));
        if (m.cutout) writeSide(staged, stem + "_alpha.png", alphaPng(*m.mtl));
    }
}

// The export scene as Assimp's, its textures named as writeTextures writes them.
std::unique_ptr<aiScene> assimpScene(const ExportScene& es, const StagedOutput& staged) {
    auto scene = std::make_unique<aiScene>();
    std::vector<aiMaterial*> materials;
    for (const ExportMaterial& m : es.materials) {
        auto* am = new aiMaterial();
        materials.push_back(am);
        aiString name(m.name);
        am->AddProperty(&name, AI_MATKEY_NAME);
        aiColor4D diffuse(m.diffuse.r, m.diffuse.g, m.diffuse.b, 1.0f);
        am->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
        if (!m.mtl) continue;
        const std::string stem = staged.stem() + "_" + m.name;
        aiString path(stem + ".png");
        am->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
        if (m.cutout) {
            int twoSided = 1;
            am->AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
            aiString alpha(stem + "_alpha.png");
            am->AddProperty(&alpha, AI_MATKEY_TEXTURE_OPACITY(0));
        }
    }
    std::vector<aiMesh*> meshes;
    std::vector<std::vector<unsigned>> meshIds(es.meshes.size());
    for (size_t i = 0; i < es.meshes.size(); ++i) {
        const ExportMesh& m = es.meshes[i];
        for (const MeshPrimitive& p : m.primitives) {
            meshIds[i].push_back(static_cast<unsigned>(meshes.size()));
            const std::string name = m.primitives.size() > 1 ? m.name + "_id" + std::to_string(p.id) : m.name;
            meshes.push_back(toAssimp(p, name, m.material, m.lines));
        }
    }
    std::vector<aiNode*> nodes;
    scene->mRootNode = new aiNode("root");
    for (const ExportNode& n : es.nodes) {
        auto* an = new aiNode(n.name);
        an->mTransformation = toAssimp(n.tm);
        an->mNumMeshes = static_cast<unsigned>(meshIds[n.mesh].size());
        an->mMeshes = new unsigned[an->mNumMeshes];
        std::copy(meshIds[n.mesh].begin(), meshIds[n.mesh].end(), an->mMeshes);
        an->mParent = scene->mRootNode;
        nodes.push_back(an);
    }
    scene->mRootNode->mNumChildren = static_cast<unsigned>(nodes.size());
    scene->mRootNode->mChildren = toArray(nodes);
    scene->mNumMeshes = static_cast<unsigned>(meshes.size());
    scene->mMeshes = toArray(meshes);
    scene->mNumMaterials = static_cast<unsigned>(materials.size());
    scene->mMaterials = toArray(materials);
    return scene;
}

// Assimp's ASCII FBX writer puts a space after each comma of a property line ("P: "Lcl Rotation",
// "Lcl Rotation", "", "A", -90, -0, 0"), which the format's own tools never write and common
// readers do not parse (three.js reads the values as NaN and the texture scaling as text). The
// lines are written again without those spaces; quoted text is kept as it is. Texture vectors
// typed "Vector" alone (three.js leaves those as text) get the "Vector3D", "Vector" typing of
// every other vector property.
void tidyAsciiFbx(const std::string& path) {
    std::string text;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) throw AppError("cannot write '" + path + "': the written FBX could not be read back");
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t first = text.find_first_not_of(" \t", at);
        const bool property = first != std::string::npos && first < end && text.compare(first, 3, "P: ") == 0;
        bool quoted = false;
        for (size_t i = at; i < end; ++i) {
            const char c = text[i];
            if (c == '"') quoted = !quoted;
            out.push_back(c);
            if (property && !quoted && c == ',' && i + 1 < end && text[i + 1] == ' ') ++i;
        }
        if (property) {
            const size_t lineStart = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
            const size_t vec = out.find("\",\"Vector\",\"\",", lineStart);
            if (vec != std::string::npos) out.replace(vec, 14, "\",\"Vector3D\",\"Vector\",");
        }
        if (end < text.size()) out.push_back('\n');
        at = end + 1;
    }
    writeFileChecked(path, out.data(), out.size());
}

// The one call into Assimp's writers.
// Its writers ignore failed writes: every file goes through a checked stream, whose failure
// explains a failed export best.
void writeWithAssimp(const aiScene& scene, const char* formatId, const std::string& path, unsigned steps) {
    Assimp::Exporter exporter;
    auto* io = new CheckedWriteIO(); // the exporter owns it
    exporter.SetIOHandler(io);
    const aiReturn written = exporter.Export(&scene, formatId, path, steps);
    io->check();
    if (written != AI_SUCCESS) throw AppError("cannot write '" + path + "': " + exporter.GetErrorString());
}

} // namespace

std::vector<unsigned char> ExportScene::texturePng(const ExportMaterial& m) const {
    if (!m.mtl) return {};
    return encodePNG(m.mtl->texWidth, m.mtl->texHeight, m.mtl->texRGBA);
}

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
    if (options.compress && format->assimpId)
        throw AppError("cannot write '" + path + "': compression is for glTF (.glb, .gltf) only");
    if (options.animateSeconds > 0.0f && format->assimpId)
        throw AppError("cannot write '" + path + "': the growth animation is for glTF (.glb, .gltf) only");
    if (options.animateSeconds > 0.0f && options.compress)
        throw AppError("cannot write '" + path + "': the growth animation cannot be compressed (leave out one of them)");
    checkWritable(path);
    StagedOutput staged(path);
    ExportStats stats;
    ExportScene es = collectScene(*format, options, stats);
    if (es.meshes.empty()) throw AppError("cannot write '" + path + "': the scene holds nothing to export");
    if (!format->materials) colourByMaterial(es);
    if (format->sameAttributes) evenAttributes(es);
    // Writers would put NaN into bounds and accessors, or fail halfway without saying why.
    if (std::string fault = firstNonFinite(es); !fault.empty())
        throw AppError("cannot write '" + path + "': " + fault +
                       " (check size parameters such as ivysize, leavesize, branchsize and leafScaleByAgeMult)");

    // Errors name the staged files; they are reported as the files they stand for.
    try {
        if (!format->assimpId) {
            GltfOptions go;
            go.binary = ext == "glb";
            go.gpuInstancing = options.gpuInstancing;
            go.compress = options.compress;
            GrowthAnimation animation;
            if (options.animateSeconds > 0.0f) {
                std::vector<GrowthPoint> times = options.growthTimes;
                for (GrowthPoint& g : times) g.position = g.position * es.fileTM;
                animation = animateGrowth(es, options.animateSeconds, times);
                go.animation = &animation;
            }
            go.progress = writerProgress(options);
            const std::string bin = staged.stem() + ".bin";
            stats.nodes = writeGltf(es, go, staged.mainPath(), staged.sidePath(bin), uriFromFileName(bin));
        } else if (ext == "obj") {
            writeTextures(es, staged);
            writeObj(es, ObjFiles{staged.mainPath(), staged.sidePath(staged.stem() + ".mtl"), staged.stem() + ".mtl",
                                  staged.stem()},
                     writerProgress(options));
            stats.nodes = static_cast<int>(es.nodes.size());
        } else if (ext == "ply") {
            writeTextures(es, staged);
            std::string texture;
            for (const ExportMaterial& m : es.materials)
                if (m.mtl && texture.empty()) texture = staged.stem() + "_" + m.name + ".png";
            writePly(es, staged.mainPath(), texture);
            stats.nodes = static_cast<int>(es.nodes.size());
        } else {
            writeTextures(es, staged);
            std::unique_ptr<aiScene> scene = assimpScene(es, staged);
            if (options.progress) options.progress(kCollectShare);
            stats.nodes = static_cast<int>(es.nodes.size());
            const char* id = ext == "fbx" && !options.fbxBinary ? "fbxa" : format->assimpId;
            writeWithAssimp(*scene, id, staged.mainPath(), format->flatten ? aiProcess_PreTransformVertices : 0u);
            if (std::strcmp(id, "fbxa") == 0) tidyAsciiFbx(staged.mainPath());
        }
    } catch (const AppError& e) {
        throw AppError(staged.shownAsTarget(e.what()));
    }
    staged.commit();
    return stats;
}
