// Untrusted scene files: read in a child process under limits, referenced files confined to the
// file's folder, and what comes back checked before it is used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include "app_error.h"
#include "app_fixture.h"
#include "import_sandbox.h"
#include "sandbox.h"
#include "scene_import.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro of its own, clang through __has_feature. The
// clang test sits in a nested #if because a compiler without __has_feature could not even parse
// the call.
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif

namespace {

// Work that answers with the bytes the function makes.
std::function<void(SandboxOutput&)> answering(std::function<std::vector<char>()> make) {
    // The function is captured by value and runs only when the sandbox runs the work, so whatever
    // it throws, raises or allocates happens there and not while a case is being set up.
    return [make](SandboxOutput& out) {
        std::vector<char> bytes = make();
        // An empty vector asks for no output at all. A case that returns {} thus ends normally
        // with nothing allocated, which the caller sees as a result of size zero.
        if (!bytes.empty()) std::memcpy(out.allocate(bytes.size()), bytes.data(), bytes.size());
    };
}

// Copies the answer out while the SandboxResult is still alive, so tests can compare plain
// vectors. Failures leave as the exception that runSandboxed throws.
std::vector<char> run(std::function<std::vector<char>()> make, const SandboxLimits& l) {
    SandboxResult r = runSandboxed(answering(std::move(make)), l, "s");
    return std::vector<char>(r.data(), r.data() + r.size());
}

// Each way the work can go wrong must reach the caller as an exception whose text names the cause.
// That the loop gets to its next case at all shows that this process outlived the previous one.
TEST(Sandbox, ChildFailuresBecomeErrorsOfTheCaller) {
    SandboxLimits tight;
    tight.cpuSeconds = 1;
    tight.wallSeconds = 3;
    tight.memoryBytes = 64 << 20;
    // 1 MiB, so the 2 MiB answer of "says too much" is twice what is allowed while still fitting
    // in the 64 MiB of memory. The output limit is then the one that trips.
    tight.outputBytes = 1 << 20;
    struct Case {
        const char* name;
        std::function<std::vector<char>()> work;
        const char* mentions;
    } cases[] = {
        {"throws", [] () -> std::vector<char> { throw AppError("bad header"); }, "subject: bad header"},
        {"crashes", [] () -> std::vector<char> { raise(SIGSEGV); return {}; }, "crashed"},
        {"aborts", [] () -> std::vector<char> { std::abort(); }, "crashed"},
        {"spins", [] () -> std::vector<char> { for (volatile unsigned long i = 0;; i = i + 1) {} }, "more processor time"},
        {"sleeps", [] () -> std::vector<char> { for (;;) pause(); }, "longer than 3 s"},
        {"says too much", [] { return std::vector<char>(2 << 20, 'x'); }, "more data"},
        {"interrupted (as by Ctrl-C) while the caller catches SIGINT", [] () -> std::vector<char> {
             // The endless pause keeps the work from returning should the signal not end it. The
             // case would then run into the wall limit and fail on the wrong message.
             raise(SIGINT);
             for (;;) pause();
         }, "subject: interrupted"},
        {"exits early", [] () -> std::vector<char> { _exit(0); }, "without an answer"},
        {"writes a file", [] () -> std::vector<char> {
             // Opening may succeed, as the check after the loop accepts an empty file; it is the
             // write that must end the work. If the open fails, the work returns normally and the
             // case fails for want of an error.
             FILE* f = std::fopen("/tmp/tendrilla_sandbox_should_not_exist", "w");
             if (f) {
                 std::fputs("x", f);
                 // Without the flush the single byte would stay in the stdio buffer and the write
                 // would not be attempted inside the work.
                 std::fflush(f);
             }
             return {};
         }, "crashed"},
    };
    // A forked child inherits its parent's signal handlers. With this do-nothing handler in place,
    // the interrupted case passes only if SIGINT still ends the child instead of being swallowed.
    // The old action is put back after the loop, so later tests are unaffected.
    struct sigaction catchInt{}, oldInt{};
    catchInt.sa_handler = [](int) {};
    sigaction(SIGINT, &catchInt, &oldInt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Spinning needs a second of processor time, which a loaded machine may take long to give.
        SandboxLimits l = tight;
        // With the usual 3 s of wall time the clock could run out before the processor second is
        // used up, and the error would name the wrong limit.
        if (std::string(c.name) == "spins") l.wallSeconds = 120;
        std::string e = errorOf([&] { runSandboxed(answering(c.work), l, "subject"); });
        EXPECT_NE(e.find(c.mentions), std::string::npos) << e;
    }
    sigaction(SIGINT, &oldInt, nullptr);
    std::error_code ec;
    // For a missing file this overload sets ec instead of throwing, so both no file and an empty
    // file pass; one byte written would fail.
    std::uintmax_t size = std::filesystem::file_size("/tmp/tendrilla_sandbox_should_not_exist", ec);
    EXPECT_TRUE(ec || size == 0);
    std::filesystem::remove("/tmp/tendrilla_sandbox_should_not_exist", ec);
}

// Covers both sides of the limit: 1 GiB against a 64 MiB budget is refused, 5 MiB passes
// unchanged, and an empty answer is a valid one.
TEST(Sandbox, MemoryBeyondTheLimitIsRefused) {
#ifdef SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for an address-space limit";
#endif
    SandboxLimits l;
    l.memoryBytes = 64 << 20;
    auto big = [] {
        // Only four bytes are returned, so the refusal can come from the memory limit alone and
        // not from the size of the answer.
        std::vector<char> v(std::size_t(1) << 30, 1); // 1 GiB, touched
        return std::vector<char>(v.begin(), v.begin() + 4);
    };
    EXPECT_NE(errorOf([&] { run(big, l); }).find("more memory than the budget"), std::string::npos);
    // And what fits comes back whole.
    EXPECT_EQ(run([] { return std::vector<char>(5 << 20, 'y'); }, l), std::vector<char>(5 << 20, 'y'));
    EXPECT_TRUE(run([] { return std::vector<char>(); }, l).empty());
}

// The smallest scene that uses each part of the format: four vertices (12 position, 12 normal and
// 8 uv floats), six indices for two triangles, a root and a child that holds the mesh. The tests
// below spoil single entries by position, so changing the counts here changes what those cases
// mean.
ParsedScene twoTriangles() {
    ParsedScene s;
    ParsedMesh m;
    m.name = "m";
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.uvs = {0, 0, 1, 0, 0, 1, 1, 1};
    m.indices = {0, 1, 2, 1, 3, 2};
    s.meshes.push_back(m);
    ParsedNode root;
    root.name = "root";
    // Entries 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, which makes this the identity.
    for (int i = 0; i < 16; ++i) root.transform[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // The child starts as a copy of the root, so it has the same name and transform; only its
    // parent and meshes differ.
    ParsedNode child = root;
    child.parent = 0;
    child.meshes = {0};
    s.nodes = {root, child};
    s.numbers = {{"UpAxis", 1}};
    s.texts = {{"SourceAsset_Format", "x"}};
    return s;
}

// A round trip comes first, so that the refusals below can't be explained by a reader that refuses
// everything.
TEST(SceneBytes, EveryTruncationAndCorruptCountIsRefused) {
    std::vector<char> bytes = serializeScene(twoTriangles());
    ParsedScene back = deserializeScene(bytes);
    EXPECT_EQ(back.meshes.at(0).indices, twoTriangles().meshes[0].indices);
    EXPECT_EQ(back.nodes.at(1).parent, 0);
    ASSERT_NE(back.number("UpAxis"), nullptr);
    // Runs from the empty buffer to one byte short of the whole. Each read has to check what is
    // left, and no tail of the format may be optional, or some prefix would be accepted.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_THROW(deserializeScene(cut), AppError) << n;
    }
    // A count field (the mesh count after the magic) claiming more than the bytes hold.
    std::vector<char> huge = bytes;
    // The largest 64-bit value: a bounds check that multiplies it by an element size would wrap
    // around and could let it pass, so the count has to be compared without overflow.
    std::uint64_t lie = ~0ull;
    std::memcpy(huge.data() + 8, &lie, 8);
    EXPECT_THROW(deserializeScene(huge), AppError);
}

// Bytes can be well formed and still describe a scene that can't be built. Each case breaks one
// rule: indices below the vertex count, finite numbers, matching array lengths, whole triangles,
// parents placed before their children, a root at the start, and mesh numbers that exist.
TEST(SceneBytes, TheParentRefusesWhatCannotBeBuilt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(ParsedScene&)> spoil;
        const char* mentions;
    } cases[] = {
        {"index past the vertices", [](ParsedScene& s) { s.meshes[0].indices[4] = 4; }, "refers to vertex 4"},
        {"NaN vertex", [nan](ParsedScene& s) { s.meshes[0].positions[5] = nan; }, "vertex"},
        {"infinite normal", [](ParsedScene& s) { s.meshes[0].normals[0] = INFINITY; }, "normal"},
        {"NaN uv", [nan](ParsedScene& s) { s.meshes[0].uvs[7] = nan; }, "texture"},
        {"short normals", [](ParsedScene& s) { s.meshes[0].normals.pop_back(); }, "mismatched"},
        {"half a triangle", [](ParsedScene& s) { s.meshes[0].indices.pop_back(); }, "mismatched"},
        {"parent after child", [](ParsedScene& s) { s.nodes[1].parent = 1; }, "parent"},
        {"no root", [](ParsedScene& s) { s.nodes[0].parent = 0; }, "root"},
        {"missing mesh", [](ParsedScene& s) { s.nodes[1].meshes = {1}; }, "missing mesh"},
        {"NaN transform", [nan](ParsedScene& s) { s.nodes[1].transform[3] = nan; }, "transform"},
    };
    // The unspoiled scene has to pass, so that every refusal below is due to the one change its
    // case makes.
    EXPECT_NO_THROW(validateScene(twoTriangles()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case keeps one case's damage out of the next.
        ParsedScene s = twoTriangles();
        c.spoil(s);
        EXPECT_NE(errorOf([&] { validateScene(s); }).find(c.mentions), std::string::npos) << errorOf([&] { validateScene(s); });
    }
}

// Scene files go into the folder "in", while the secrets lie one level above it, so that
// "../secret.txt" is a path that really exists and a refusal can't be mistaken for a missing file.
class Hostile : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        std::filesystem::create_directories(dir / "in");
        // Text parsers tend to quote the line they can't read. The two markers in this line let
        // the tests search error messages for leaked content.
        write("secret.txt", "TOPSECRET-LINE root:x:0:0\n");
        // 64 bytes are more than the 36 a test buffer asks for, so a reader that did leave the
        // folder would succeed and be noticed.
        write("secret.bin", std::string(64, '\x7f'));
    }
    std::string in(const std::string& name, const std::string& text) { return write("in/" + name, text); }
};

const char* kTri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// One triangle without indices: three vertices of three 4-byte floats make the 36 bytes. The uri
// is pasted in unescaped, so it must hold no quotes or backslashes. sharedChildren searches for
// the exact text of the nodes array, so its spelling matters.
std::string gltfWithBuffer(const std::string& uri) {
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"buffers":[{"uri":")" + uri + R"(","byteLength":36}],"bufferViews":[{"buffer":0,"byteLength":36}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})";
}

TEST_F(Hostile, ReferencedFilesStayInsideTheFilesFolder) {
    // What a file may name: a material library or a buffer outside its folder, an absolute path,
    // a symlink out, a FIFO, a device.
    std::filesystem::create_symlink(path("secret.txt"), dir / "in" / "link.mtl");
    std::filesystem::create_symlink(path("secret.bin"), dir / "in" / "link.bin");
    // Nothing ever writes to these FIFOs, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(mkfifo(path("in/fifo.mtl").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("in/fifo.bin").c_str(), 0600), 0);
    struct Case {
        std::string file;
        bool imports; // the OBJ goes on without its materials; a glTF cannot without its buffer
    } cases[] = {
        {in("up.obj", std::string("mtllib ../secret.txt\n") + kTri), true},
        {in("abs.obj", "mtllib " + path("secret.txt") + "\n" + kTri), true},
        {in("symlink.obj", std::string("mtllib link.mtl\n") + kTri), true},
        {in("fifo.obj", std::string("mtllib fifo.mtl\n") + kTri), true},
        {in("up.gltf", gltfWithBuffer("../secret.bin")), false},
        {in("abs.gltf", gltfWithBuffer(path("secret.bin"))), false},
        {in("etc.gltf", gltfWithBuffer("../../../../../../../../etc/passwd")), false},
        {in("symlink.gltf", gltfWithBuffer("link.bin")), false},
        {in("fifo.gltf", gltfWithBuffer("fifo.bin")), false},
        {in("device.gltf", gltfWithBuffer("/dev/zero")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ParsedScene s;
        std::string error;
        try {
            s = parseSceneFile(c.file);
        } catch (const AppError& e) {
            error = e.what();
        }
        EXPECT_EQ(error.empty(), c.imports) << error;
        EXPECT_EQ(error.find("TOPSECRET"), std::string::npos);
        EXPECT_EQ(error.find("root:"), std::string::npos);
        // An import that goes on must still record the reference it dropped, and that note must
        // not quote the file's content either.
        if (c.imports) {
            ASSERT_FALSE(s.refused.empty());
            EXPECT_EQ(s.refused[0].find("TOPSECRET"), std::string::npos);
        } else {
            EXPECT_NE(error.find("it refers to"), std::string::npos) << error;
        }
    }
}

TEST_F(Hostile, FilesInsideTheFolderAreRead) {
    // The same buffer next to the file and below it, through a symlink that stays inside.
    std::string tri(36, '\0');
    // Nine floats fill exactly the 36 bytes that gltfWithBuffer declares.
    float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(tri.data(), p, 36);
    std::filesystem::create_directories(dir / "in" / "sub");
    in("sub/tri.bin", tri);
    // The link's target is relative and is resolved from the folder that holds the link, so it
    // ends at in/sub/tri.bin.
    std::filesystem::create_symlink("sub/tri.bin", dir / "in" / "near.bin");
    // The last name contains ".." yet ends inside the folder: what counts is where a path leads,
    // not how it is spelled.
    for (const char* uri : {"sub/tri.bin", "near.bin", "sub/../sub/tri.bin"}) {
        SCOPED_TRACE(uri);
        ParsedScene s = parseSceneFile(in("ok.gltf", gltfWithBuffer(uri)));
        ASSERT_EQ(s.meshes.size(), 1u);
        // The glTF gives no indices, so these three are made from the order of the vertices.
        EXPECT_EQ(s.meshes[0].indices.size(), 3u);
        EXPECT_TRUE(s.refused.empty());
    }
}

TEST_F(Hostile, TheNamedFileMustBeARegularFile) {
    // As with the FIFOs above, the file's kind has to be found out without an open that waits for
    // a writer.
    ASSERT_EQ(mkfifo(path("in/scene.obj").c_str(), 0600), 0);
    EXPECT_NE(errorOf([&] { importScene(path("in/scene.obj")); }).find("not a regular file"), std::string::npos);
}

// OFF counts vertices from 0, so with three vertices 2 is the last valid index and 3 the first bad
// one. The messages count faces from 1. The other cases put the counts on the header line, add a
// comment line, use a negative index, and add colours after each position.
TEST_F(Hostile, OffFacesBeyondTheVerticesAreRefused) {
    struct Case {
        const char* text;
        const char* mentions; // nullptr: imports
    } cases[] = {
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", nullptr},
        {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "face 1 refers to vertex 3, but the file has 3 vertices"},
        {"OFF 3 2 0\n# c\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 2 1 -1\n", "face 2 refers to vertex -1"},
        {"COFF\n3 1 0\n0 0 0 1 1 1 1\n1 0 0 1 1 1 1\n0 1 0 1 1 1 1\n3 0 1 99\n", "vertex 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string e = errorOf([&] { parseSceneFile(in("f.off", c.text)); });
        if (c.mentions) EXPECT_NE(e.find(c.mentions), std::string::npos) << e;
        else EXPECT_EQ(e, "(no error)");
    }
}

// All openings come first, then all closings: nested("[", "]", 3) gives "[[[]]]".
std::string nested(const std::string& open, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// A glTF whose nodes each hold the next one twice: 2^depth paths for a file of a few hundred bytes.
std::string sharedChildren(int depth) {
    // Node i names node i + 1 twice and the last node holds the mesh. With depth 2 that is three
    // nodes and four paths to the mesh; with depth 40 it is 41 nodes and about 1.1e12 paths.
    std::string nodes;
    for (int i = 0; i < depth; ++i) nodes += "{\"children\":[" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]},";
    nodes += "{\"mesh\":0}";
    // A data: URI keeps the buffer within the file, so the case turns on its nodes and not on a
    // referenced file.
    std::string g = gltfWithBuffer("data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA");
    return g.replace(g.find("[{\"mesh\":0}]"), 12, "[" + nodes + "]");
}

// The fixed part holds one triangle as geometry "g", which the nodes passed in can instance by
// "#g". Two cases below cut or replace the accessor's count and stride by their exact text.
std::string daeNodes(const std::string& visualScene, const std::string& libraryNodes = "") {
    return R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<library_geometries><geometry id="g"><mesh><source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/>
<param name="Z" type="float"/></accessor></technique_common></source><vertices id="v"><input semantic="POSITION" source="#p"/>
</vertices><triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles></mesh></geometry>
</library_geometries>)" + libraryNodes + R"(<library_visual_scenes><visual_scene id="s">)" + visualScene +
           R"(</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
}

TEST_F(Hostile, FilesThatCrashHangOrExhaustTheReaderCostOnlyTheChild) {
    // Every case gives an error or a mesh, and this process lives on; the memory-hungry ones meet
    // a small budget instead of the machine's memory.
    setenv("TENDRILLA_MEMORY_BUDGET", "512M", 1);
    setenv("TENDRILLA_IMPORT_TIME_LIMIT", "20", 1);
    std::string glbLie = "glTF";
    auto u32 = [&glbLie](std::uint32_t v) { glbLie.append(reinterpret_cast<const char*>(&v), 4); };
    u32(2);
    u32(40);
    // Added to the 20 bytes of headers in 32-bit arithmetic, this length wraps around to 4, so a
    // bounds check made in that width would let it through.
    u32(0xfffffff0u); // the JSON chunk's length: 4 GB in a 40-byte file
    u32(0x4E4F534Au);
    glbLie += "{\"asset\":{\"version\":\"2.0\"}}";
    const std::string node = "<node><instance_geometry url=\"#g\"/>";
    struct Case {
        const char* name;
        std::string file;
        bool needsMemoryLimit = false; // only an address-space limit stops it early
    } cases[] = {
        {"glTF of 200 000 nested brackets", in("brackets.gltf", "{\"asset\":" + nested("[", "]", 200000) + "}")},
        {"glTF of shared children 40 levels deep", in("shared.gltf", sharedChildren(40)), true},
        {"GLB whose JSON length lies", in("lie.glb", glbLie)},
        {"DAE of 20 000 nested nodes", in("deep.dae", daeNodes(nested(node, "</node>", 20000)))},
        {"DAE node that instances itself", in("self.dae", daeNodes("<node id=\"n\"><instance_node url=\"#n\"/></node>"))},
        {"DAE library nodes instancing each other",
         in("loop.dae", daeNodes("<node><instance_node url=\"#a\"/></node>",
                                 "<library_nodes><node id=\"a\"><instance_node url=\"#b\"/></node>"
                                 "<node id=\"b\"><instance_node url=\"#a\"/></node></library_nodes>"))},
        {"DAE accessor without a count",
         in("nocount.dae", [] {
                std::string d = daeNodes("<node><instance_geometry url=\"#g\"/></node>");
                // Removes the ten characters of the accessor's count and leaves its stride.
                // Searching for both together avoids a match on another count.
                d.erase(d.find(" count=\"3\" stride"), 10);
                return d;
            }())},
        {"DAE accessor with a huge stride",
         in("stride.dae", [] {
                std::string d = daeNodes("<node><instance_geometry url=\"#g\"/></node>");
                return d.replace(d.find("stride=\"3\""), 10, "stride=\"4000000000\"");
            }())},
        {"PLY face list count of 2e9", in("faces.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                                       "property float y\nproperty float z\nelement face 1\n"
                                                       "property list uchar int vertex_indices\nend_header\n"
                                                       "0 0 0\n1 0 0\n0 1 0\n2000000000 0 1 2\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef SANITIZED
        if (c.needsMemoryLimit) continue; // the child has no memory limit under a sanitizer
#endif
        std::string e = errorOf([&] { importScene(c.file); });
        // Since an error and a mesh both pass, setting this variable is the way to see which of
        // them each case gave.
        if (std::getenv("TRACE_HOSTILE")) std::fprintf(stderr, "%s: %s\n", c.name, e.c_str());
        // A prefix test: an error has to be a message that starts with "cannot ".
        if (e != "(no error)") {
            EXPECT_EQ(e.rfind("cannot ", 0), 0u) << e;
        }
        // A case that did import leaves its nodes in the scene; they are cleared so that the next
        // one starts empty.
        GetCOREInterface()->ResetScene();
    }
}

} // namespace
