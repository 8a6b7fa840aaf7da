// What reading a scene file in a child process costs on top of the parse: the fork, the arrays
// packed, sent through the pipe, unpacked and checked. A 1M-triangle mesh of 500k vertices with
// normals and texture coordinates (what an importer gets from a large scan).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "import_sandbox.h"
#include "sandbox.h"

namespace {

ParsedScene bigScene() {
    const size_t side = 708; // 708 x 708 vertices, 2 x 707 x 707 triangles: about 1M
    ParsedScene s;
    ParsedMesh m;
    m.name = "grid";
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
            m.positions.insert(m.positions.end(), {float(x), float(y), 0.0f});
            m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
            m.uvs.insert(m.uvs.end(), {float(x) / side, float(y) / side});
        }
    for (uint32_t y = 0; y + 1 < side; ++y)
        for (uint32_t x = 0; x + 1 < side; ++x) {
            uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    s.meshes.push_back(std::move(m));
    ParsedNode root;
    for (int i = 0; i < 16; ++i) root.transform[i] = i % 5 == 0 ? 1.0f : 0.0f;
    root.meshes = {0};
    s.nodes.push_back(root);
    return s;
}

const ParsedScene& scene() {
    static const ParsedScene s = bigScene();
    return s;
}

void setCounters(benchmark::State& state) {
    state.counters["triangles"] = static_cast<double>(scene().meshes[0].indices.size() / 3);
    state.counters["MB"] = static_cast<double>(serializeScene(scene()).size()) / 1e6;
}

// Packing, unpacking and checking alone, in this process.
void BM_PackUnpackCheck(benchmark::State& state) {
    for (auto _ : state) {
        ParsedScene back = deserializeScene(serializeScene(scene()));
        validateScene(back);
        benchmark::DoNotOptimize(back.meshes.data());
    }
    setCounters(state);
}

// The whole trip: fork, pack in the child, the pipe, unpack and check in the parent.
void BM_ThroughChild(benchmark::State& state) {
    SandboxLimits limits;
    for (auto _ : state) {
        SandboxResult answer = runSandboxed(
            [](SandboxOutput& out) { serializeInto(scene(), out.allocate(serializedSize(scene()))); }, limits, "bench");
        ParsedScene back = deserializeScene(answer.data(), answer.size());
        validateScene(back);
        benchmark::DoNotOptimize(back.meshes.data());
    }
    setCounters(state);
}

// The fork and the wait alone, with the same process size.
void BM_ForkOnly(benchmark::State& state) {
    scene();
    SandboxLimits limits;
    for (auto _ : state) benchmark::DoNotOptimize(runSandboxed([](SandboxOutput&) {}, limits, "bench").size());
}

} // namespace

// The same grid as a binary PLY file, read in this process and through the child.
const std::string& plyFile() {
    static const std::string path = [] {
        const ParsedMesh& m = scene().meshes[0];
        std::string p = (std::filesystem::temp_directory_path() / ("import_sandbox_bench." + std::to_string(getpid()) + ".ply")).string();
        std::ofstream out(p, std::ios::binary);
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << m.positions.size() / 3
            << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << m.indices.size() / 3
            << "\nproperty list uchar int vertex_indices\nend_header\n";
        out.write(reinterpret_cast<const char*>(m.positions.data()), static_cast<std::streamsize>(m.positions.size() * 4));
        for (size_t f = 0; f < m.indices.size(); f += 3) {
            out.put(3);
            out.write(reinterpret_cast<const char*>(&m.indices[f]), 12);
        }
        std::atexit([] { std::remove(plyFile().c_str()); });
        return p;
    }();
    return path;
}

void BM_PlyInProcess(benchmark::State& state) {
    plyFile();
    for (auto _ : state) {
        ParsedScene s = parseSceneFile(plyFile());
        validateScene(s);
        benchmark::DoNotOptimize(s.meshes.data());
    }
}

void BM_PlyThroughChild(benchmark::State& state) {
    plyFile();
    for (auto _ : state) benchmark::DoNotOptimize(importSandboxed(plyFile()).meshes.data());
}

BENCHMARK(BM_PlyInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlyThroughChild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackUnpackCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughChild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForkOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
