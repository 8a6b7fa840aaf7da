/*
 * Writes small model files into the test's directory, reads them with importScene and checks the
 * node and mesh that come out. Most inputs are built so that one wrong step shows in a number: an
 * axis turn moves a known vertex, a wrong split changes the triangle count, a wrong winding flips
 * a normal's sign. The refusal cases check the text of the AppError and that the scene stays
 * empty.
 */
#include "app_error.h"
#include "app_fixture.h"
#include "object.h"
#include "scene_import.h"

namespace {

class Import : public AppTest {
protected:
    // The cast is unchecked, so the node must hold a TriObject; the reference points into that
    // object and is no copy.
    const Mesh& meshOf(INode* n) { return static_cast<TriObject*>(n->GetObjectRef())->GetMesh(); }
};

// Only the third vertex leaves the x axis, so its place after import tells which axis was taken as
// up.
const char* kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST_F(Import, TurnsYUpFilesZUpUnlessTold) {
    std::string file = write("tri.obj", kTriangleObj);
    struct Case {
        UpAxis up;
        Point3 third;
    } cases[] = {{UpAxis::Auto, Point3(0, 0, 1)}, {UpAxis::Y, Point3(0, 0, 1)}, {UpAxis::Z, Point3(0, 1, 0)}};
    // Turning Y-up to Z-up maps (x, y, z) to (x, -z, y), so (0, 1, 0) becomes (0, 0, 1); with
    // UpAxis::Z it stays. Auto must treat an OBJ as Y-up.
    for (const Case& c : cases) {
        ImportResult r = importScene(file, c.up);
        ASSERT_NE(r.node, nullptr);
        EXPECT_EQ(meshOf(r.node).verts.at(2), c.third);
        EXPECT_EQ(r.triangles, 1);
    }
}

TEST_F(Import, EveryMeshOfTheFileJoinsOneNode) {
    // OBJ indices count through the whole file, so the second object's vertices start at 4; 4 5 7
    // 6 walks round the quad's edge.
    std::string file = write("two.obj",
                             "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                             "o b\nv 5 0 0\nv 6 0 0\nv 5 1 0\nv 6 1 0\nf 4 5 7 6\n");
    ImportResult r = importScene(file);
    EXPECT_EQ(r.meshes, 2);
    EXPECT_EQ(r.triangles, 3); // the quad is split
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), 1);
    EXPECT_EQ(r.node->GetName(), "two");
    const Mesh& m = meshOf(r.node);
    // Faces of both meshes index one joined vertex array, so each corner must stay below its size.
    for (const Face& f : m.faces)
        for (DWORD v : f.v) EXPECT_LT(v, m.verts.size());
}

// A file's own normals become the mesh's specified normals, turned with the mesh (Y-up to Z-up);
// a file without them leaves the mesh without. The normals lean away from the triangle's own.
TEST_F(Import, KeepsTheFilesNormals) {
    // (0, 0.6, 0.8) already has length 1, so it compares without scaling. The triangle's own
    // normal would arrive as (0, -1, 0) and fail the checks.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"leaning.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                        "property float nx\nproperty float ny\nproperty float nz\nelement face 1\n"
                        "property list uchar int vertex_indices\nend_header\n"
                        "0 0 0 0 0.6 0.8\n1 0 0 0 0.6 0.8\n0 1 0 0 0.6 0.8\n3 0 1 2\n"},
        {"leaning.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0.6 0.8\nf 1//1 2//1 3//1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult r = importScene(write(c.name, c.text));
        const MeshNormalSpec* spec = meshOf(r.node).GetSpecifiedNormals();
        ASSERT_NE(spec, nullptr);
        ASSERT_EQ(spec->GetNumFaces(), 1);
        for (int k = 0; k < 3; ++k) {
            Point3 n;
            ASSERT_TRUE(spec->CornerNormal(0, k, n));
            EXPECT_NEAR(n.x, 0.0f, 1e-6f);
            EXPECT_NEAR(n.y, -0.8f, 1e-6f); // file z is the scene's -y
            EXPECT_NEAR(n.z, 0.6f, 1e-6f);  // file y is the scene's z
        }
    }
    EXPECT_EQ(meshOf(importScene(write("plain.obj", kTriangleObj)).node).GetSpecifiedNormals(), nullptr);
}

// Strips, quads and n-gons become every triangle they stand for, wound as the file winds them.
TEST_F(Import, StripsAndPolygonsReadWhole) {
    const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\n"
                                "property float z\n";
    const std::string grid = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 2 0\n1 2 0\n";
    // A strip of n indices gives n - 2 triangles: 6 give 4, and the restart splits 8 entries into
    // 0 1 2 3 and 2 3 4, so 2 + 1 = 3.
    struct Case {
        const char* name;
        std::string text;
        int triangles;
    } cases[] = {
        // 0 1 2 3 4 5 as one strip: four triangles; a restart (-1) ends one strip and starts the next.
        {"strip.ply", plyHead + "element tristrips 1\nproperty list int int vertex_indices\nend_header\n" + grid +
                          "6 0 1 2 3 4 5\n", 4},
        {"restart.ply", plyHead + "element tristrips 1\nproperty list int int vertex_indices\nend_header\n" + grid +
                            "8 0 1 2 3 -1 2 3 4\n", 3},
        {"binary.ply", "", 4},
        {"pentagon.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0.5 1.5 0\nv 0 1 0\nf 1 2 3 4 5\n", 3},
        {"quads.ply", plyHead + "element face 2\nproperty list uchar int vertex_indices\nend_header\n" + grid +
                          "4 0 1 3 2\n4 2 3 5 4\n", 4},
    };
    // The strip again in binary, little-endian.
    {
        // The list count is a uchar here, so one byte goes before the four-byte indices.
        std::string bin = "ply\nformat binary_little_endian 1.0\nelement vertex 6\nproperty float x\nproperty float y\n"
                          "property float z\nelement tristrips 1\nproperty list uchar int vertex_indices\nend_header\n";
        const float v[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0};
        // Raw memory is copied, which matches the header only on a little-endian host.
        bin.append(reinterpret_cast<const char*>(v), sizeof v);
        bin.push_back(6);
        for (int i = 0; i < 6; ++i) bin.append(reinterpret_cast<const char*>(&i), 4);
        // Index 2 is the binary.ply entry and must follow it if the cases are reordered.
        cases[2].text = bin;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Z-up keeps the file's coordinates, so the winding test below can look along +z.
        ImportResult r = importScene(write(c.name, c.text), UpAxis::Z);
        ASSERT_EQ(r.triangles, c.triangles);
        // Every triangle faces +z (the file's winding, strips' odd triangles turned back).
        const Mesh& m = meshOf(r.node);
        for (const Face& f : m.faces) {
            // Strip triangle 1 2 3 taken unswapped gives z = -1; a triangle without area gives 0
            // and fails too.
            const Point3 n = CrossProd(m.verts[f.v[1]] - m.verts[f.v[0]], m.verts[f.v[2]] - m.verts[f.v[0]]);
            EXPECT_GT(n.z, 0.0f);
        }
    }
}

TEST_F(Import, BadFilesFailWithOneLineNamingTheFile) {
    struct Case {
        std::string file;
        const char* mentions;
    } cases[] = {
        {path("absent.obj"), "no such file"},
        {dir.string(), "directory"},
        {write("notes.qqq", "text"), "unsupported format"},
        {write("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n"), "no triangles"},
        {write("empty.stl", ""), "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // ADD_FAILURE records the miss without leaving the loop, so the remaining files are still
        // tried.
        try {
            importScene(c.file);
            ADD_FAILURE() << "imported";
        } catch (const AppError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
            EXPECT_NE(what.find(c.file), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), 0);
}
} // namespace
