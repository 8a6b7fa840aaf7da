// libFuzzer target: scene files through the application's importer. The first byte picks the
// format (the importer goes by extension), the rest is the file. A file is either refused with
// an AppError or becomes a climb mesh the plug-in can capture: faces refer to existing vertices,
// every vertex is finite.
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "app_error.h"
#include "interface.h"
#include "max_exceptions.h"
#include "object.h"
#include "scene_import.h"
#include "script/imxs_ivy.h"
#include "script_engine.h"

namespace {

const char* const kExtensions[] = {"obj", "ply", "stl", "gltf", "glb", "off", "3ds", "fbx", "dae"};

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "scene_import finding: %s\n", what.c_str());
    std::abort();
}

void checkMesh(INode* node) {
    Object* obj = node->GetObjectRef();
    if (!obj || obj->ClassID() != triObjectClassID) finding("the imported node is not a triangle mesh");
    const Mesh& mesh = static_cast<TriObject*>(obj)->GetMesh();
    if (mesh.faces.empty()) finding("an imported mesh without faces was accepted");
    for (const Face& f : mesh.faces)
        for (DWORD v : f.v)
            if (v >= mesh.verts.size()) finding("a face refers to a missing vertex");
    for (const Point3& p : mesh.verts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) finding("a non-finite vertex was accepted");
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

    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    try {
        ImportResult r = importScene(path);
        if (!r.node) finding("import succeeded without a node");
        checkMesh(r.node);
        if (std::getenv("IVYFUZZ_TRACE")) std::fprintf(stderr, "imported %d triangles\n", r.triangles);
        if (r.triangles != static_cast<TriObject*>(r.node->GetObjectRef())->GetMesh().getNumFaces())
            finding("the triangle count does not match the mesh");
        // The plug-in takes it as a climb surface.
        FPInterface* ivy = GetCOREInterfaceByName("ZB_Ivy");
        script::call(ivy, "initIvy", {});
        script::call(ivy, "setClimbNode", {FPValue::Node(r.node)});
        float radius = script::call(ivy, "getBoundingSphereRadius", {}).f;
        if (!std::isfinite(radius)) finding("the bounding sphere of an accepted mesh is not finite");
    } catch (const AppError& e) {
        // Refused with a message: the answer for a bad file.
        if (std::getenv("IVYFUZZ_TRACE")) std::fprintf(stderr, "refused: %s\n", e.what());
    } catch (const MAXException& e) {
        finding(std::string("host error: ") + e.message);
    } catch (const std::exception& e) {
        finding(std::string("unexpected exception: ") + e.what());
    }
    ip->ResetScene();
    return 0;
}
