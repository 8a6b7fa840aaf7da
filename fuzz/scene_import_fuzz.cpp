// libFuzzer target: scene files through the importer's child side, the part that parses untrusted
// bytes (in the command it runs in a child process, here in the fuzzer's own so that a fault is
// seen). The first byte picks the format (the importer goes by extension), the rest is the file. A
// file is either refused with an AppError or becomes arrays that survive the trip to the parent
// unchanged; what the parent accepts of them has faces on existing vertices and finite numbers.
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <string>
#include "app_error.h"
#include "import_sandbox.h"

namespace {

const char* const kExtensions[] = {"obj", "ply", "stl", "gltf", "glb", "off", "3ds", "fbx", "dae"};

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "scene_import finding: %s\n", what.c_str());
    std::abort();
}

bool same(const ParsedScene& a, const ParsedScene& b) {
    if (a.meshes.size() != b.meshes.size() || a.nodes.size() != b.nodes.size() || a.numbers.size() != b.numbers.size())
        return false;
    for (size_t i = 0; i < a.meshes.size(); ++i) {
        const ParsedMesh &x = a.meshes[i], &y = b.meshes[i];
        if (x.name != y.name || x.indices != y.indices || x.positions.size() != y.positions.size() ||
            (!x.positions.empty() && std::memcmp(x.positions.data(), y.positions.data(), x.positions.size() * 4) != 0))
            return false;
    }
    for (size_t i = 0; i < a.nodes.size(); ++i)
        if (a.nodes[i].parent != b.nodes[i].parent || a.nodes[i].meshes != b.nodes[i].meshes ||
            std::memcmp(a.nodes[i].transform, b.nodes[i].transform, sizeof a.nodes[i].transform) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    // Memory-backed, one directory per process, removed at exit; a relative buffer URI in a glTF
    // resolves next to the file.
    static const std::string dir = [] {
        namespace fs = std::filesystem;
        fs::path d = fs::path(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") /
                     ("scene_import_fuzz." + std::to_string(getpid()));
        fs::create_directories(d);
        return d.string();
    }();
    // Registered after dir is made, so it runs before dir is destroyed.
    static const bool cleanup = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }) == 0;
    (void)cleanup;
    std::string path = dir + "/scene." + ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    try {
        ParsedScene parsed = parseSceneFile(path);
        ParsedScene back = deserializeScene(serializeScene(parsed));
        if (!same(parsed, back)) finding("the arrays changed on their way to the parent");
        try {
            validateScene(back);
        } catch (const AppError& e) {
            if (std::getenv("IVYFUZZ_TRACE")) std::fprintf(stderr, "parent refuses: %s\n", e.what());
            return 0;
        }
        size_t triangles = 0;
        for (const ParsedMesh& m : back.meshes) {
            for (std::uint32_t v : m.indices)
                if (v >= m.positions.size() / 3) finding("an accepted face refers to a missing vertex");
            for (float x : m.positions)
                if (!std::isfinite(x)) finding("an accepted vertex is not finite");
            triangles += m.indices.size() / 3;
        }
        if (std::getenv("IVYFUZZ_TRACE")) std::fprintf(stderr, "parsed %zu triangles\n", triangles);
    } catch (const AppError& e) {
        // Refused with a message: the answer for a bad file.
        if (std::getenv("IVYFUZZ_TRACE")) std::fprintf(stderr, "refused: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        // Assimp allocating for a count in the file, beyond the fuzzer's malloc limit: the child
        // process meets its address-space limit there and the parent reports it (tested apart).
        if (std::getenv("IVYFUZZ_TRACE")) std::fprintf(stderr, "out of memory\n");
    } catch (const std::exception& e) {
        finding(std::string("unexpected exception: ") + e.what());
    }
    return 0;
}
