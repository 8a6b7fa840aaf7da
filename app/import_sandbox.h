#pragma once
// Scene files are parsed apart from the process that uses them: Assimp reads the file in a child
// process under limits (see sandbox.h) and sends back plain arrays, which are checked here before
// anything is built from them. A hostile file costs at most the child.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ParsedMesh {
    std::string name;
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> normals;    // x, y, z per vertex, or none
    std::vector<float> uvs;        // u, v per vertex (the first texture channel), or none
    std::vector<std::uint32_t> indices; // three per triangle; no triangles for a mesh of lines or points
};

struct ParsedNode {
    std::string name;
    std::int32_t parent = -1; // -1 for the root (node 0), otherwise an earlier node
    float transform[16];      // relative to the parent, Assimp's row-major matrix for column vectors
    std::vector<std::uint32_t> meshes;
};

struct ParsedScene {
    std::vector<ParsedMesh> meshes;
    std::vector<ParsedNode> nodes; // parents before their children
    // The file's own metadata (FBX: UpAxis, UpAxisSign, UnitScaleFactor, ...), numbers and texts.
    std::vector<std::pair<std::string, double>> numbers;
    std::vector<std::pair<std::string, std::string>> texts;
    // Referenced files that were not opened, and why.
    std::vector<std::string> refused;
    // Face records the file's header declares (PLY), or -1 where the format has no such count.
    std::int64_t declaredFaces = -1;

    const double* number(const std::string& key) const;
};

// The child's side, in this process: reads the file into plain arrays, PLY with our own reader,
// everything else with Assimp (referenced files confined to its folder). Throws AppError with the reason (without the file name) for a file
// that cannot be read. The importer fuzzer calls this directly.
ParsedScene parseSceneFile(const std::string& path);

// The whole file in a child process under importLimits(); what comes back is validated (array
// sizes, index ranges, finite numbers, node order). Throws AppError "cannot read 'PATH': why".
ParsedScene importSandboxed(const std::string& path);

// Plain bytes and back, and the checks the parent makes; exposed for tests.
size_t serializedSize(const ParsedScene& scene);
void serializeInto(const ParsedScene& scene, char* out); // out: serializedSize bytes, 8-byte aligned
std::vector<char> serializeScene(const ParsedScene& scene);
// Throws AppError on malformed bytes; data must be 8-byte aligned.
ParsedScene deserializeScene(const char* data, size_t size);
ParsedScene deserializeScene(const std::vector<char>& bytes);
void validateScene(const ParsedScene& scene);                 // throws AppError naming the fault
