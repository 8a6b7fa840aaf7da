// Scene files at a million triangles: import of a binary PLY and export of the scene as GLB and
// OBJ, each beside a plain buffered read or write of the same number of bytes (the floor any
// reader or writer stands on). The mesh is the bunny subdivided to 1.11M triangles
// (bench_meshes.h), written once; `--write-ply PATH` writes it for runs of the command.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <vector>
#include "bench_meshes.h"
#include "interface.h"
#include "object.h"
#include "scene_export.h"
#include "scene_import.h"

namespace {

namespace fs = std::filesystem;

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "tendrilla_scene_io_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A mesh as a binary PLY (vertices as floats, faces as uchar-counted int lists), as scans come.
bool writePly(const bench::TriMesh& m, const std::string& p) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
                    "property float z\nelement face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                 m.verts.size(), m.faces.size());
    std::fwrite(m.verts.data(), sizeof(Point3), m.verts.size(), f);
    for (const auto& t : m.faces) {
        const unsigned char n = 3;
        std::fwrite(&n, 1, 1, f);
        const int idx[3] = {static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2])};
        std::fwrite(idx, 4, 3, f);
    }
    return std::fclose(f) == 0;
}

const std::string& millionPly() {
    static const std::string path = [] {
        std::string p = (workDir() / "bunny_1m.ply").string();
        if (!writePly(bench::millionBunny(), p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

void plainRead(benchmark::State& state, const std::string& path) {
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        size_t total = 0, n;
        while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}

void plainWrite(benchmark::State& state, size_t bytes) {
    std::vector<char> data(bytes, 'x');
    const std::string path = (workDir() / "plain.bin").string();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (size_t at = 0; at < bytes; at += 1 << 20) std::fwrite(data.data() + at, 1, std::min<size_t>(1 << 20, bytes - at), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_PlainReadPly(benchmark::State& state) { plainRead(state, millionPly()); }

void BM_ImportPly(benchmark::State& state) {
    const std::string& path = millionPly();
    for (auto _ : state) {
        GetCOREInterface()->ResetScene();
        ImportResult r = importScene(path);
        benchmark::DoNotOptimize(r.triangles);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
}

// The imported sphere in the scene, then the export of it; and a plain write of as many bytes.
void exportBench(benchmark::State& state, const char* ext) {
    GetCOREInterface()->ResetScene();
    importScene(millionPly());
    const std::string out = (workDir() / (std::string("out.") + ext)).string();
    for (auto _ : state) exportScene(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(out)));
    state.counters["MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
}
void BM_ExportGlb(benchmark::State& state) { exportBench(state, "glb"); }
void BM_ExportObj(benchmark::State& state) { exportBench(state, "obj"); }
void BM_PlainWriteGlbBytes(benchmark::State& state) {
    if (!fs::exists(workDir() / "out.glb")) {
        state.SkipWithError("run BM_ExportGlb first");
        return;
    }
    plainWrite(state, fs::file_size(workDir() / "out.glb"));
}
void BM_PlainWriteObjBytes(benchmark::State& state) {
    if (!fs::exists(workDir() / "out.obj")) {
        state.SkipWithError("run BM_ExportObj first");
        return;
    }
    plainWrite(state, fs::file_size(workDir() / "out.obj"));
}

} // namespace

BENCHMARK(BM_PlainReadPly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportGlb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteGlbBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportObj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteObjBytes)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-ply") return writePly(bench::millionBunny(), argv[2]) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
