// Writes that fail are errors: a full disk, a file that cannot grow, a set of files that cannot all
// be put in place.
#include <sys/resource.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "app_error.h"
#include "app_fixture.h"
#include "atomic_file.h"
#include "confined_io.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, which then fails the comparison with the expected text.
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CheckedWrite, AFullDeviceIsAnErrorNamingTheFileAndTheCause) {
    // The device exists only on some systems, so its absence skips the test instead of failing it.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // Small writes sit in the buffer until the close flushes them; a large one goes at once.
    for (size_t n : {size_t(10), size_t(4 << 20)}) {
        SCOPED_TRACE(n);
        std::string bytes(n, 'x');
        // The whole message is compared, so both the path and the system's reason must survive,
        // even when the 10-byte write fails only at the close.
        EXPECT_EQ(errorOf([&] { writeFileChecked("/dev/full", bytes.data(), bytes.size()); }),
                  "cannot write '/dev/full': No space left on device");
        // Through the IOSystem, as Assimp's writers use it: they ignore what Write returns and
        // delete the stream themselves.
        CheckedWriteIO io;
        // The io object is new in each pass, so an error that check reports belongs to this stream
        // and not to the previous size.
        Assimp::IOStream* s = io.Open("/dev/full", "wb");
        ASSERT_NE(s, nullptr);
        s->Write(bytes.data(), 1, bytes.size());
        // The stream is gone after this, so the failure must have been passed on to io for check
        // to throw it.
        delete s;
        EXPECT_NE(errorOf([&] { io.check(); }).find("No space left on device"), std::string::npos);
    }
}

class CheckedFiles : public AppTest {};

TEST_F(CheckedFiles, SeeksAndLargeWritesLandWhereTheyBelong) {
    CheckedWriteIO io;
    Assimp::IOStream* s = io.Open(path("f.bin").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    std::string big(3 << 20, 'b');
    s->Write("head", 1, 4);
    // At 3 MiB this is far larger than the 4 bytes before it, which must still reach the file
    // first if they are waiting in a buffer.
    s->Write(big.data(), 1, big.size());
    s->Seek(2, aiOrigin_SET); // a header patched after the body, as the binary glTF writer does
    s->Write("XY", 1, 2);
    // Two bytes written from offset 2 end at 4; the position follows the seek, not the total
    // written.
    EXPECT_EQ(s->Tell(), 4u);
    s->Seek(0, aiOrigin_END);
    // Size and count are swapped compared with the other writes: one item of 4 bytes must write as
    // much as 4 items of one byte.
    s->Write("tail", 4, 1);
    io.Close(s);
    io.check();
    EXPECT_EQ(slurp(path("f.bin")), "heXY" + big + "tail");
}

TEST_F(CheckedFiles, AFileThatCannotGrowIsAnError) {
    // RLIMIT_FSIZE with SIGXFSZ ignored: the write fails with EFBIG, as on a quota.
    struct sigaction ignore{}, old{};
    // The default action of SIGXFSZ ends the process, so without this the test program would die
    // before the write could return an error.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // Only the soft limit drops to 4096; the hard limit stays, so that the old soft limit can be
    // put back. The 10000 bytes below cannot fit.
    rlimit small{4096, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    std::string bytes(10000, 'z');
    std::string e = errorOf([&] { writeFileChecked(path("big.bin"), bytes.data(), bytes.size()); });
    // The limit applies to the whole process, so it is lifted before anything is asserted or any
    // other file is written.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(e, "cannot write '" + path("big.bin") + "': File too large");
}

TEST_F(CheckedFiles, AFileSetIsReplacedWholeOrNotAtAll) {
    write("x.obj", "old obj");
    write("x.mtl", "old mtl");
    {
        // The new set cannot be put in place: a folder stands where its texture would go.
        fs::create_directories(dir / "x_tex.png" / "in_the_way");
        // The inner scope destroys the staged output before the folder is examined, so its cleanup
        // is part of what is tested.
        StagedOutput out(path("x.obj"));
        std::ofstream(out.mainPath()) << "new obj";
        std::ofstream(out.sidePath("x.mtl")) << "new mtl";
        std::ofstream(out.sidePath("x_tex.png")) << "new png";
        // The error must name the file that could not be placed, although the other two files of
        // the set had nothing in their way.
        EXPECT_NE(errorOf([&] { out.commit(); }).find("x_tex.png"), std::string::npos);
    }
    EXPECT_EQ(slurp(path("x.obj")), "old obj");
    EXPECT_EQ(slurp(path("x.mtl")), "old mtl");
    EXPECT_TRUE(fs::is_directory(dir / "x_tex.png" / "in_the_way"));
    size_t entries = 0;
    // A name starting with a dot counts 100, so the total shows what was left: x.obj, x.mtl and
    // x_tex.png make 3, a hidden leftover would make 103 and a visible one 4.
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] != '.' ? 1 : 100;
    EXPECT_EQ(entries, 3u); // no staging folder left
}

TEST_F(CheckedFiles, NamesTooLongForTheFolderAreRefusedBeforeAnyWork) {
    long max = pathconf(dir.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 when it has no limit to report; 255 is the usual limit for one name.
    if (max <= 0) max = 255;
    // With a limit of 255, 251 letters and ".glb" just fit and 252 do not. For .obj the longest
    // companion decides: 243 letters and the 12 of "_ivyLeaf.png" make 255, so 244 are refused
    // although the .obj name itself has only 248.
    const size_t m = static_cast<size_t>(max);
    struct Case {
        std::string name;
        bool fits;
    } cases[] = {
        {std::string(m - 4, 'a') + ".glb", true},
        {std::string(m - 3, 'a') + ".glb", false},
        {std::string(m - 5, 'a') + ".gltf", true},  // its .bin is shorter than the name
        {std::string(m - 12, 'a') + ".obj", true},   // with "_ivyLeaf.png", exactly the most
        {std::string(m - 11, 'a') + ".obj", false},
        {std::string(m - 12, 'a') + ".dae", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        std::string e = errorOf([&] { checkWritable(path(c.name)); });
        if (c.fits) EXPECT_EQ(e, "(no error)");
        else EXPECT_NE(e.find("the file name is too long"), std::string::npos) << e;
        if (c.fits) {
            // Nothing is committed here: constructing the object is enough to show that staging
            // works at the longest permitted name.
            EXPECT_NO_THROW(StagedOutput out(path(c.name))); // the staging name adds nothing
        }
    }
}

} // namespace

#include <limits>
#include <memory>
#include "output_checks.h"

namespace {

TEST(OutputChecks, EveryKindOfNonFiniteNumberIsFound) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each case damages one number of a valid scene and names the words the report must contain.
    // Index 7 of the positions, for example, is the y of the third vertex.
    struct Case {
        const char* name;
        std::function<void(ExportScene&)> spoil;
        const char* mentions; // nullptr: clean
    } cases[] = {
        {"clean", [](ExportScene&) {}, nullptr},
        {"vertex", [nan](ExportScene& s) { s.meshes[0].primitives[0].positions[7] = nan; }, "mesh 'm' has an infinite or undefined vertex"},
        {"normal", [inf](ExportScene& s) { s.meshes[0].primitives[0].normals[5] = inf; }, "normal"},
        {"texture coordinate", [nan](ExportScene& s) { s.meshes[0].primitives[0].uvs[0] = nan; }, "texture coordinate"},
        {"age", [inf](ExportScene& s) { s.meshes[0].primitives[0].ages[1] = inf; }, "colour or age"},
        {"second primitive", [nan](ExportScene& s) { s.meshes[0].primitives[1].positions[0] = nan; }, "mesh 'm'"},
        {"node transform", [inf](ExportScene& s) { s.nodes[0].tm[3].z = -inf; }, "node 'leaf'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so damage from one case cannot be reported in the next.
        ExportScene scene;
        MeshPrimitive p;
        p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        p.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        p.uvs = {0, 0, 1, 0, 0, 1};
        p.ages = {0, 0.5f, 1};
        p.indices = {0, 1, 2};
        // The mesh holds two copies of the triangle, so the second can be damaged while the first
        // stays valid; a check that stops at the first primitive would miss it.
        scene.meshes.push_back(ExportMesh{"m", {p, p}, false, 0});
        ExportNode leaf;
        leaf.name = "leaf";
        leaf.tm = Matrix3(TRUE);
        scene.nodes.push_back(leaf);
        c.spoil(scene);
        std::string fault = firstNonFinite(scene);
        if (c.mentions) EXPECT_NE(fault.find(c.mentions), std::string::npos) << fault;
        else EXPECT_EQ(fault, "");
    }
}

} // namespace

#include "gltf_uri.h"

namespace {

// Escapes work on UTF-8 bytes, so one accented letter becomes two of them, %C3%A9. The percent
// sign must itself become %25, or a reader would take it for the start of an escape, while the
// slash stays as the folder separator.
TEST(GltfUri, FileNamesBecomeUrisThatNameThem) {
    struct Case {
        const char* name;
        const char* uri;
    } cases[] = {
        {"ivy.bin", "ivy.bin"},
        {"a b.bin", "a%20b.bin"},
        {"50%.bin", "50%25.bin"},
        {"take#2?.bin", "take%232%3F.bin"},
        {"sub/t~x_y-z.png", "sub/t~x_y-z.png"},
        {"\xc3\xa9t\xc3\xa9.bin", "%C3%A9t%C3%A9.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(uriFromFileName(c.name), c.uri) << c.name;
}

} // namespace
