#include <assimp/Importer.hpp>
#include <assimp/GltfMaterial.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <map>
#include <set>
#include <tuple>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include "app_error.h"
#include "app_fixture.h"
#include "assimp_scene.h"
#include "grow_command.h"
#include "growth_movie.h"
#include "helper_program.h"
#include "ivy_materials.h"
#include "object.h"
#include "scene_export.h"
#include "spline_shape.h"
#include "units.h"

namespace fs = std::filesystem;

namespace {

// Two triangles with material IDs 0 and 1, texture coordinates on channel 1 and vertex colours.
TriObject* twoFaceObject() {
    TriObject* t = CreateNewTriObject();
    Mesh& m = t->GetMesh();
    m.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 0, 1), Point3(1, 0, 1)};
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(1, 3, 2);
    m.faces[1].setMatID(1);
    m.setMapSupport(1);
    m.Map(1).tv = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(1, 1, 0)};
    m.Map(1).tf = {TVFace(0, 1, 2), TVFace(1, 3, 2)};
    m.setNumVertCol(2);
    // The first triangle is wholly red and the second wholly green. Vertices 1 and 2 belong to
    // both, so colour is a property of the face corner here and cannot be stored once per vertex.
    m.vertCol = {Point3(1, 0, 0), Point3(0, 1, 0)};
    m.setNumVCFaces(2);
    m.vcFace = {TVFace(0, 0, 0), TVFace(1, 1, 1)};
    return t;
}

// A line of three corner knots from (0,0,0) to (2,0,2), straight because both handles of a knot
// sit on the knot itself. It ends at z = 2 while the triangles end at z = 1, so the height of an
// exported scene tells whether its lines were kept.
INode* splineNode() {
    auto* s = new SplineShape();
    Spline3D* sp = s->shape.NewSpline();
    for (int k = 0; k < 3; ++k)
        sp->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_CURVE, Point3(k, 0, k), Point3(k, 0, k), Point3(k, 0, k)));
    s->shape.UpdateSels();
    return GetCOREInterface()->CreateObjectNode(s);
}

class Export : public AppTest {
protected:
    // Two nodes sharing the textured object, one moved, and a spline.
    void buildScene() {
        Interface* ip = GetCOREInterface();
        TriObject* shared = twoFaceObject();
        INode* a = ip->CreateObjectNode(shared);
        a->SetName("leafA");
        INode* b = ip->CreateObjectNode(shared);
        b->SetName("leafB");
        Matrix3 tm(TRUE);
        // The mesh spans x from 0 to 1, so the moved node reaches x = 11, the maximum that the
        // world position test expects.
        tm.SetTrans(Point3(10, 0, 0));
        b->SetNodeTM(0, tm);
        a->SetMtl(leafMaterial());
        b->SetMtl(leafMaterial());
        splineNode()->SetName("line");
    }
};

TEST_F(Export, GlbSharesMeshesSplitsMaterialIdsAndKeepsLinesColoursAndTexture) {
    buildScene();
    // glTF lengths are metres. With the scene in metres too, the offset of 10 and the height of 1
    // come back as the same numbers.
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
    ExportOptions plain;
    plain.gpuInstancing = false; // Assimp reads no EXT_mesh_gpu_instancing
    ExportStats st = exportScene(path("s.glb"), plain);
    EXPECT_EQ(st.textures, 1);
    Assimp::Importer imp;
    const aiScene* s = imp.ReadFile(path("s.glb"), 0);
    ASSERT_NE(s, nullptr) << imp.GetErrorString();
    EXPECT_EQ(countPrimitive(s, aiPrimitiveType_TRIANGLE), 2); // one per material ID, shared by both nodes
    EXPECT_EQ(countPrimitive(s, aiPrimitiveType_LINE), 1);
    const aiNode* a = findNode(s->mRootNode, "leafA");
    const aiNode* b = findNode(s->mRootNode, "leafB");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->mNumMeshes, 2u);
    ASSERT_EQ(b->mNumMeshes, 2u);
    // Equal mesh indices show that both nodes point to the same stored mesh; two equal copies
    // would have different indices.
    EXPECT_EQ(a->mMeshes[0], b->mMeshes[0]);
    // Z-up in the scene, Y-up in glTF: the host's +z is glTF's +y; the moved node keeps its offset.
    EXPECT_FLOAT_EQ(b->mTransformation.a4, 10.0f);
    const aiMesh* m = s->mMeshes[a->mMeshes[0]];
    float maxY = 0;
    // The file is read without post-processing, so vertices are still in the node's own space and
    // its transform has to be applied by hand. The scene's z = 1 should then arrive as y = 1.
    for (unsigned i = 0; i < m->mNumVertices; ++i) maxY = std::max(maxY, (a->mTransformation * m->mVertices[i]).y);
    EXPECT_FLOAT_EQ(maxY, 1.0f);
    ASSERT_TRUE(m->HasVertexColors(0));
    ASSERT_TRUE(m->HasTextureCoords(0));
    EXPECT_EQ(s->mNumTextures, 1u);
    const aiMaterial* mat = s->mMaterials[m->mMaterialIndex];
    aiString mode;
    ASSERT_EQ(mat->Get(AI_MATKEY_GLTF_ALPHAMODE, mode), AI_SUCCESS);
    // MASK is glTF's alpha-tested mode: a texel is either drawn or dropped, with no blending.
    EXPECT_STREQ(mode.C_Str(), "MASK");
}

namespace {

// Ivy triangles of a scene as Assimp reads it, in world space: how many, their box, and how many
// keep an area in their morph target (the shape the growth animation starts from).
struct IvyTriangles {
    int meshes = 0, triangles = 0, withAreaShrunk = 0, morphed = 0;
    aiVector3D lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
};
void ivyTriangles(const aiScene* s, const aiNode* n, const aiMatrix4x4& parent, IvyTriangles& out) {
    const aiMatrix4x4 tm = parent * n->mTransformation;
    for (unsigned k = 0; k < n->mNumMeshes; ++k) {
        const aiMesh* m = s->mMeshes[n->mMeshes[k]];
        const std::string mat = s->mMaterials[m->mMaterialIndex]->GetName().C_Str();
        if (mat.rfind("ivyBark", 0) != 0 && mat.rfind("ivyLeaf", 0) != 0) continue;
        const aiAnimMesh* shrunk = m->mNumAnimMeshes > 0 ? m->mAnimMeshes[0] : nullptr;
        ++out.meshes;
        out.morphed += shrunk ? 1 : 0;
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            if (m->mFaces[f].mNumIndices != 3) continue;
            ++out.triangles;
            aiVector3D p[3], q[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned i = m->mFaces[f].mIndices[c];
                p[c] = tm * m->mVertices[i];
                if (shrunk) q[c] = tm * shrunk->mVertices[i];
                out.lo = aiVector3D(std::min(out.lo.x, p[c].x), std::min(out.lo.y, p[c].y), std::min(out.lo.z, p[c].z));
                out.hi = aiVector3D(std::max(out.hi.x, p[c].x), std::max(out.hi.y, p[c].y), std::max(out.hi.z, p[c].z));
            }
            if (shrunk && ((q[1] - q[0]) ^ (q[2] - q[0])).Length() > 1e-9f) ++out.withAreaShrunk;
        }
    }
    for (unsigned c = 0; c < n->mNumChildren; ++c) ivyTriangles(s, n->mChildren[c], tm, out);
}

} // namespace

// The growth animation: every ivy mesh has a morph target in which none of its triangles has an
// area (nothing grown yet), one weight channel each that ends at 0, and at its end the geometry of
// the file written without it.
TEST_F(Export, GrowthAnimationStartsFromNothingAndEndsAsTheStillFile) {
    growOnePlant(60);
    ExportOptions still;
    still.gpuInstancing = false; // Assimp reads no instancing extension
    exportScene(path("still.glb"), still);
    Assimp::Importer a;
    const aiScene* s = a.ReadFile(path("still.glb"), 0);
    ASSERT_TRUE(s) << a.GetErrorString();
    IvyTriangles plain;
    ivyTriangles(s, s->mRootNode, aiMatrix4x4(), plain);
    ASSERT_GT(plain.triangles, 100);
    // In the order of the bark's age, and in the order the nodes grew (as the command gives it).
    const IvyDriver driver(ivyInterface());
    GrowthRecorder recorder(driver);
    recorder.seedGrown(60);
    ASSERT_GT(recorder.nodes().size(), 10u);
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "by growth time" : "by age");
        ExportOptions animated = still;
        animated.animateSeconds = 3.0f;
        if (timed)
            for (const GrowthRecorder::Node& n : recorder.nodes()) animated.growthTimes.push_back({n.position, n.age});
        exportScene(path("animated.glb"), animated);
        Assimp::Importer b;
        const aiScene* m = b.ReadFile(path("animated.glb"), 0);
        ASSERT_TRUE(m) << b.GetErrorString();
        IvyTriangles grown;
        ivyTriangles(m, m->mRootNode, aiMatrix4x4(), grown);
        EXPECT_EQ(grown.triangles, plain.triangles);
        EXPECT_EQ(grown.withAreaShrunk, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(grown.lo[c], plain.lo[c], 1e-4f);
            EXPECT_NEAR(grown.hi[c], plain.hi[c], 1e-4f);
        }
        ASSERT_EQ(m->mNumAnimations, 1u);
        const aiAnimation* anim = m->mAnimations[0];
        // One channel per morphed mesh: the ivy's bark and leaves (all of them) and its splines.
        unsigned withTarget = 0;
        for (unsigned i = 0; i < m->mNumMeshes; ++i) withTarget += m->mMeshes[i]->mNumAnimMeshes > 0 ? 1 : 0;
        EXPECT_EQ(anim->mNumMorphMeshChannels, withTarget);
        EXPECT_GT(grown.morphed, 2);
        EXPECT_EQ(grown.morphed, grown.meshes);
        for (unsigned c = 0; c < anim->mNumMorphMeshChannels; ++c) {
            const aiMeshMorphAnim* ch = anim->mMorphMeshChannels[c];
            ASSERT_GT(ch->mNumKeys, 1u);
            const aiMeshMorphKey& last = ch->mKeys[ch->mNumKeys - 1];
            EXPECT_EQ(last.mWeights[0], 0.0);
            EXPECT_EQ(ch->mKeys[0].mWeights[0], 1.0);
        }
    }
}

TEST_F(Export, ObjPlyFbxDaeLoadBackWithTheirWorldPositionsInTheirUnits) {
    buildScene();
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    // The spline's top knot is the highest point where the format keeps lines. OBJ and PLY declare
    // no unit and keep the scene's numbers; FBX is written in centimetres, Collada in metres.
    struct Case {
        const char* name;
        float top, scale;
    };
    // Collada shows both factors: x = 11 cm reads back as 0.11 and the spline's top of 2 cm as
    // 0.02. PLY and FBX expect a top of 1, the height of the triangles alone.
    const Case cases[] = {{"s.obj", 2.0f, 1.0f}, {"s.ply", 1.0f, 1.0f}, {"s.fbx", 1.0f, 1.0f}, {"s.dae", 2.0f, 0.01f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exportScene(path(c.name));
        Assimp::Importer imp;
        // Pre-transforming bakes the node transforms into the vertices, so the loops below can
        // take world positions straight from the meshes without walking the node tree.
        const aiScene* s = imp.ReadFile(path(c.name), aiProcess_PreTransformVertices);
        ASSERT_NE(s, nullptr) << imp.GetErrorString();
        float maxX = -1e9f, maxY = -1e9f;
        for (unsigned i = 0; i < s->mNumMeshes; ++i)
            for (unsigned v = 0; v < s->mMeshes[i]->mNumVertices; ++v) {
                maxX = std::max(maxX, s->mMeshes[i]->mVertices[v].x);
                maxY = std::max(maxY, s->mMeshes[i]->mVertices[v].y);
            }
        EXPECT_NEAR(maxX, 11.0f * c.scale, 1e-3f); // the moved instance is there, transformed
        EXPECT_NEAR(maxY, c.top * c.scale, 1e-3f); // Y-up
    }
    EXPECT_TRUE(fs::exists(path("s_ivyLeaf.png"))); // the texture beside the files that reference it
}

// PLY keeps no materials: a mesh without colours of its own shows its material's (a textured one the
// mean of its opaque texels), and a mesh's own colours stay.
TEST_F(Export, PlyShowsEachMeshInItsMaterialsColour) {
    Interface* ip = GetCOREInterface();
    auto place = [&](TriObject* t, Mtl* m, float x, bool ownColours) {
        if (!ownColours) {
            t->GetMesh().vertCol.clear();
            t->GetMesh().vcFace.clear();
        }
        INode* n = ip->CreateObjectNode(t);
        Matrix3 tm(TRUE);
        tm.SetTrans(Point3(x, 0, 0));
        n->SetNodeTM(0, tm);
        n->SetMtl(m);
    };
    place(twoFaceObject(), leafMaterial(), 0, false);
    place(twoFaceObject(), barkMaterial(), 10, false);
    place(twoFaceObject(), NewStdMat("blue", Color(0, 0, 1)), 20, true);
    exportScene(path("c.ply"));

    Assimp::Importer imp;
    const aiScene* s = imp.ReadFile(path("c.ply"), aiProcess_PreTransformVertices);
    ASSERT_NE(s, nullptr) << imp.GetErrorString();
    int seen[3] = {0, 0, 0};
    for (unsigned i = 0; i < s->mNumMeshes; ++i) {
        const aiMesh* m = s->mMeshes[i];
        ASSERT_TRUE(m->HasVertexColors(0));
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            const aiColor4D c = m->mColors[0][v];
            const int which = static_cast<int>(std::lround(m->mVertices[v].x / 10.0f - 0.05f));
            ASSERT_GE(which, 0);
            ASSERT_LE(which, 2);
            ++seen[which];
            if (which == 0) {
                EXPECT_GT(c.g, c.r + 0.05f);
                EXPECT_GT(c.g, c.b + 0.05f);
            } else if (which == 1) {
                EXPECT_NEAR(c.r, 0.36f, 0.005f);
                EXPECT_NEAR(c.g, 0.25f, 0.005f);
                EXPECT_NEAR(c.b, 0.16f, 0.005f);
            } else {
                EXPECT_EQ(c.b, 0.0f); // its own red and green, not its material's blue
                EXPECT_EQ(c.r + c.g, 1.0f);
            }
        }
    }
    for (int n : seen) EXPECT_GT(n, 0);
}

// The share reported while a file is written only grows, from the gathering to the writer's end.
TEST_F(Export, ReportsItsProgressInOrder) {
    buildScene();
    for (const char* name : {"p.glb", "p.gltf", "p.obj", "p.fbx"}) {
        SCOPED_TRACE(name);
        std::vector<double> seen;
        ExportOptions o;
        o.progress = [&](double f) { seen.push_back(f); };
        exportScene(path(name), o);
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front(), 0.0);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
        EXPECT_GE(seen.back(), 0.5); // the writer's share began
        EXPECT_LE(seen.back(), 1.0);
    }
}

TEST_F(Export, RefusesEmptyScenesAndUnknownFormatsLeavingNothing) {
    // This has to come before buildScene, while the scene still holds nothing to export.
    EXPECT_THROW(exportScene(path("empty.glb")), AppError);
    buildScene();
    EXPECT_THROW(exportScene(path("s.xyz")), AppError);
    EXPECT_THROW(exportScene(path("no/dir/s.glb")), AppError);
    // Covers all three failures at once: no output, no leftover temporary entry, and no "no/dir"
    // folder created on the way to the missing target.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Export, LeavesExcludedNodesOut) {
    buildScene();
    ExportOptions o;
    // Exclusion goes by node handle, not by name, so the name is first looked up in the scene. The
    // spline is its only source of lines, and a line count of zero proves it was left out.
    o.exclude.insert(GetCOREInterface()->GetINodeByName("line")->GetHandle());
    exportScene(path("s.glb"), o);
    Assimp::Importer imp;
    const aiScene* s = imp.ReadFile(path("s.glb"), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(countPrimitive(s, aiPrimitiveType_LINE), 0);
}

// The command on an OBJ climb mesh, written as GLB, OBJ and FBX: the climb mesh comes back where
// it was (Y-up in, Y-up out) with the ivy on it, and with the file's own normals.
class RoundTrip : public AppTest {};

TEST_F(RoundTrip, ObjClimbToGlbObjFbx) {
    const std::string src = TENDRILLA_SOURCE_DIR "/../shared/data/suzanne.obj";
    std::string obj = fs::exists(src) ? src : "/work/shared/data/suzanne.obj";
    if (!fs::exists(obj)) GTEST_SKIP() << "suzanne.obj not found";
    Assimp::Importer ref;
    const aiScene* original = ref.ReadFile(obj, aiProcess_PreTransformVertices);
    ASSERT_NE(original, nullptr);
    aiVector3D lo(1e9f), hi(-1e9f);
    for (unsigned i = 0; i < original->mNumMeshes; ++i)
        for (unsigned v = 0; v < original->mMeshes[i]->mNumVertices; ++v) {
            const aiVector3D& p = original->mMeshes[i]->mVertices[v];
            lo = aiVector3D(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = aiVector3D(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    // The file's normals by position (a few positions carry more than one).
    std::multimap<std::tuple<int, int, int>, aiVector3D> fileNormals;
    auto key = [](const aiVector3D& p, float scale) {
        return std::make_tuple(static_cast<int>(std::lround(p.x / scale * 1e4f)), static_cast<int>(std::lround(p.y / scale * 1e4f)),
                               static_cast<int>(std::lround(p.z / scale * 1e4f)));
    };
    for (unsigned i = 0; i < original->mNumMeshes; ++i) {
        const aiMesh* m = original->mMeshes[i];
        ASSERT_NE(m->mNormals, nullptr);
        for (unsigned v = 0; v < m->mNumVertices; ++v) fileNormals.emplace(key(m->mVertices[v], 1.0f), m->mNormals[v].NormalizeSafe());
    }
    for (const char* ext : {"glb", "obj", "fbx"}) {
        SCOPED_TRACE(ext);
        std::string out = path(std::string("monkey.") + ext);
        ProgramRun run = runProgram({TENDRILLA_COMMAND, "grow", "--climb", obj, "--iterations", "60", "--out", out});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        Assimp::Importer imp;
        const aiScene* s = imp.ReadFile(out, aiProcess_PreTransformVertices);
        ASSERT_NE(s, nullptr) << imp.GetErrorString();
        // The OBJ declares no unit: its numbers are metres, which FBX states as 100 cm.
        const float scale = std::string(ext) == "fbx" ? 100.0f : 1.0f;
        bool climb = false, branch = false;
        for (unsigned i = 0; i < s->mNumMeshes; ++i) {
            const aiMesh* m = s->mMeshes[i];
            std::string name = m->mName.C_Str();
            if (name.rfind("ivyBranch", 0) == 0) branch = true;
            if (name.rfind("suzanne", 0) != 0) continue;
            climb = true;
            aiVector3D mlo(1e9f), mhi(-1e9f);
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                const aiVector3D& p = m->mVertices[v];
                mlo = aiVector3D(std::min(mlo.x, p.x), std::min(mlo.y, p.y), std::min(mlo.z, p.z));
                mhi = aiVector3D(std::max(mhi.x, p.x), std::max(mhi.y, p.y), std::max(mhi.z, p.z));
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(mlo[k], lo[k] * scale, 1e-3f * scale) << "axis " << k;
                EXPECT_NEAR(mhi[k], hi[k] * scale, 1e-3f * scale) << "axis " << k;
            }
            ASSERT_NE(m->mNormals, nullptr);
            int compared = 0, off = 0;
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                const auto [from, to] = fileNormals.equal_range(key(m->mVertices[v], scale));
                if (from == to) continue; // a position on a rounding edge of the key
                ++compared;
                float best = -1.0f;
                for (auto it = from; it != to; ++it) best = std::max(best, m->mNormals[v].NormalizeSafe() * it->second);
                if (best < 0.999f) ++off;
            }
            EXPECT_GT(compared, static_cast<int>(m->mNumVertices) * 9 / 10);
            EXPECT_EQ(off, 0) << "of " << compared << " vertices";
        }
        EXPECT_TRUE(climb);
        EXPECT_TRUE(branch);
    }
}
} // namespace
