#include "app_error.h"
#include "app_fixture.h"
#include "object.h"
#include "scene_import.h"

namespace {

class Import : public AppTest {
protected:
    const Mesh& meshOf(INode* n) { return static_cast<TriObject*>(n->GetObjectRef())->GetMesh(); }
};

const char* kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST_F(Import, TurnsYUpFilesZUpUnlessTold) {
    std::string file = write("tri.obj", kTriangleObj);
    struct Case {
        UpAxis up;
        Point3 third;
    } cases[] = {{UpAxis::Auto, Point3(0, 0, 1)}, {UpAxis::Y, Point3(0, 0, 1)}, {UpAxis::Z, Point3(0, 1, 0)}};
    for (const Case& c : cases) {
        ImportResult r = importScene(file, c.up);
        ASSERT_NE(r.node, nullptr);
        EXPECT_EQ(meshOf(r.node).verts.at(2), c.third);
        EXPECT_EQ(r.triangles, 1);
    }
}

TEST_F(Import, EveryMeshOfTheFileJoinsOneNode) {
    std::string file = write("two.obj",
                             "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                             "o b\nv 5 0 0\nv 6 0 0\nv 5 1 0\nv 6 1 0\nf 4 5 7 6\n");
    ImportResult r = importScene(file);
    EXPECT_EQ(r.meshes, 2);
    EXPECT_EQ(r.triangles, 3); // the quad is split
    EXPECT_EQ(GetCOREInterface()->GetSceneNodeCount(), 1);
    EXPECT_EQ(r.node->GetName(), "two");
    const Mesh& m = meshOf(r.node);
    for (const Face& f : m.faces)
        for (DWORD v : f.v) EXPECT_LT(v, m.verts.size());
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
