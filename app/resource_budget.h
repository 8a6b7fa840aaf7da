#pragma once
// How much memory a grow run will need, and whether that fits a budget. The plug-in grows
// whatever it is asked to; it is the command that refuses a run the machine cannot hold, with
// one clear line, before the system kills it.
//
// The budget bounds the resident size of the whole run: what is resident when a check runs, plus
// what the phases still to come add by the measured costs below.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include "cgroup_memory.h"
#include "app_error.h"

namespace budget {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TENDRILLA_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TENDRILLA_OWN_ALLOCATOR 1
#endif

// Bytes the allocator has handed out and not had back (0 where it cannot tell: a sanitizer's
// allocator is not the C library's, whose figures would then say nothing).
inline std::size_t heapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33)) && !defined(TENDRILLA_OWN_ALLOCATOR)
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

// Gives the allocator's free pages back, so that the resident size is what is in use.
inline void returnFreeMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

enum class Leaves { None, Instance, Copy, Old };

// A bound on the growth nodes without reading them back: a grow call adds at most one node to
// every root it ends with (each living root grows one, a new branch starts with one). Dead roots
// stay in that count, so on long runs it runs far ahead (by 4 times on the bunny at 3000
// iterations). The heap the growth takes tells better: a node is a record in its root's array,
// 75-92 bytes a node with the arrays' spare room on the sample meshes and the wall.
constexpr double kHeapBytesPerNode = 84;
struct GrowthBound {
    std::size_t nodes = 1; // the seed
    std::size_t heapAtStart = heapInUse();
    void afterGrow(int rootsCount) { nodes += rootsCount > 0 ? static_cast<std::size_t>(rootsCount) : 0; }
    // What one more call could reach.
    std::size_t next(int rootsCount) const { return nodes + (rootsCount > 0 ? static_cast<std::size_t>(rootsCount) + 1 : 1); }
    // The smaller of that bound and the nodes the heap holds, reading the heap (a few microseconds).
    std::size_t tight(int rootsCount) const {
        const std::size_t heap = heapInUse();
        if (heap == 0) return next(rootsCount);
        const double grown = heap > heapAtStart ? static_cast<double>(heap - heapAtStart) : 0.0;
        const std::size_t byHeap = static_cast<std::size_t>(grown / kHeapBytesPerNode) + 1 +
                                   (rootsCount > 0 ? static_cast<std::size_t>(rootsCount) + 1 : 1);
        return std::min(next(rootsCount), byHeap);
    }
};

// The leaves drawLeaves can expect from nodes: a node passes a draw when u * w > leafProbability
// with u uniform in [0, 1) and its weight w = (1 - a)^2 g + a^0.7, a its place along its root and g
// how much its surface lies under it. Nodes sit evenly along their roots; g = 0.3 matches the
// leaves made on the sample meshes and the wall (0.24-0.25 a node and pass at the defaults).
inline double leafShare(float leafProbability) {
    const double p = leafProbability;
    if (p <= 0.0) return 1.0;
    constexpr int kSteps = 256;
    double sum = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double a = (i + 0.5) / kSteps, w = 0.3 * (1.0 - a) * (1.0 - a) + std::pow(a, 0.7);
        if (w > p) sum += 1.0 - p / w;
    }
    return sum / kSteps;
}
inline std::size_t expectedLeaves(std::size_t nodes, int leafMultiplier, float leafProbability) {
    if (leafMultiplier <= 0 || nodes == 0) return 0;
    return static_cast<std::size_t>(static_cast<double>(nodes) * leafMultiplier * leafShare(leafProbability) + 0.5);
}

inline std::string formatBytes(double bytes) {
    char buf[32];
    if (bytes >= 1024.0 * 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    else if (bytes >= 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.0f MiB", bytes / (1024.0 * 1024.0));
    else std::snprintf(buf, sizeof buf, "%.0f KiB", bytes / 1024.0);
    return buf;
}

// "1500000", "512M", "2G", "64k" (powers of 1024; a trailing "B" or "iB" is allowed).
inline std::optional<std::size_t> parseByteSize(const std::string& text) {
    std::size_t i = 0;
    unsigned long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        unsigned long long next = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (next / 10 != value) return std::nullopt;
        value = next;
        ++i;
    }
    if (i == 0) return std::nullopt;
    std::string unit = text.substr(i);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (unit == "B" || unit == "IB") unit.clear();
    if (unit.size() >= 2 && unit.back() == 'B') unit.pop_back();
    if (unit.size() == 2 && unit.back() == 'I') unit.pop_back();
    int shift = 0;
    if (unit == "K") shift = 10;
    else if (unit == "M") shift = 20;
    else if (unit == "G") shift = 30;
    else if (unit == "T") shift = 40;
    else if (!unit.empty()) return std::nullopt;
    if (shift && value > (~0ull >> shift)) return std::nullopt;
    return static_cast<std::size_t>(value << shift);
}

// The memory this process may use: the limit of its control group (and the groups above it), the address-space limit and the machine's
// memory, whichever is least.
inline std::size_t availableMemory() {
    double limit = 0.0;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) limit = static_cast<double>(pages) * static_cast<double>(page);
    auto tighten = [&limit](double v) {
        if (v > 0.0 && (limit == 0.0 || v < limit)) limit = v;
    };
    if (std::optional<double> group = cgroupMemoryLimit()) tighten(*group);
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) tighten(static_cast<double>(r.rlim_cur));
    return limit > 0.0 ? static_cast<std::size_t>(limit) : static_cast<std::size_t>(-1);
}

// TENDRILLA_MEMORY_BUDGET when set (bytes, or with K/M/G/T), else three quarters of the memory
// available: the rest is left to the exporter's copies, the renderer and the system.
// nullopt with a message for a budget that cannot be read.
inline std::optional<std::size_t> memoryBudget(std::string* error = nullptr) {
    if (const char* env = std::getenv("TENDRILLA_MEMORY_BUDGET")) {
        if (auto v = parseByteSize(env)) return v;
        if (error) *error = std::string("TENDRILLA_MEMORY_BUDGET must be a size such as 2G or 512M, not '") + env + "'";
        return std::nullopt;
    }
    std::size_t avail = availableMemory();
    return avail == static_cast<std::size_t>(-1) ? avail : avail / 4 * 3;
}

// Resident memory of this process now and at its peak (VmRSS and VmHWM), 0 when unknown.
inline std::size_t residentBytes(const char* field = "VmRSS:") {
    std::ifstream in("/proc/self/status");
    std::string key;
    std::size_t kb = 0;
    while (in >> key) {
        if (key == field) {
            in >> kb;
            return kb * 1024;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}
inline std::size_t peakResidentBytes() { return residentBytes("VmHWM:"); }

// Resident bytes each phase adds, measured as resident and heap differences around each phase
// (Release, x86-64, glibc; see docs/command.md). Branches, leaves and splines stay until the end;
// cleanUP, called right after the branch mesh is made, gives back the branch builder's working
// arrays, which the leaves, the splines, the next seed and the export reuse.
struct Costs {
    double branchNode = 850, splineNode = 175, releasedNode = 450;
    double leaf = 0;
};
inline Costs costsFor(Leaves kind) {
    Costs c;
    switch (kind) { // measured 600-660, 250-280 and 600-630 bytes a leaf
    case Leaves::Instance: c.leaf = 680; break;
    case Leaves::Copy: c.leaf = 290; break;
    case Leaves::Old: c.leaf = 640; break;
    case Leaves::None: break;
    }
    return c;
}

// What writing a scene file takes on top of everything, until it is written: the export's copy of
// the scene and the writer's (Assimp's own copy and text for FBX, PLY and Collada). Per triangle of
// the meshes written once (branches, climb mesh) and per leaf by leaf mode.
struct ExportCost {
    const char* ext;
    double triangle, instanceLeaf, copyLeaf, oldLeaf;
};
inline const ExportCost* exportCostFor(const std::string& ext) {
    // Measured per triangle and per instance, copy and older leaf (the leaves on the built-in wall,
    // where the export is the peak): glTF 104-130, 370, 280 and 360 bytes; OBJ 121-130, 550, 590
    // and 620; FBX 623-652, 4290, 1810 and 1970; PLY 87-131, 480, 500 and 550; Collada 808-816,
    // 4120, 1560 and 1640.
    static const ExportCost costs[] = {
        {"glb", 145, 400, 520, 570},    {"gltf", 145, 400, 520, 570},   {"obj", 145, 560, 600, 640},
        {"fbx", 700, 4400, 1900, 2000}, {"ply", 150, 500, 520, 580}, {"dae", 900, 4300, 1650, 1700},
    };
    for (const ExportCost& c : costs)
        if (ext == c.ext) return &c;
    return nullptr;
}

// The ray-cast picture: its own flat copy of every triangle (leaf instances each their own) and the
// ray tracer's tree over them, measured 880 bytes a triangle of the branches and the climb mesh and
// 440 a leaf, with the picture's rows.
constexpr double kRenderTriangle = 900, kRenderLeaf = 460;
// What the plug-in's model gives back before a run writes its files: its copy of the climb mesh,
// the surface index (and world-space vertices where the climb transform moves them), with the
// growth nodes: measured 70 bytes a climb triangle on a 1.11M-triangle mesh with an identity
// transform (the resident size before and after), 135 on the 69K-triangle bunny and more on
// smaller meshes; counted low, so that the estimate stays above the peak.
constexpr double kModelClimbTriangle = 64;

// Checks a run against the budget before each phase and while growth and leaf builds run: what is
// resident now plus what the phases still to come would add.
class Watch {
public:
    // exportExt: the scene file's extension, empty without one; render: the picture's pixels, 0
    // without one.
    Watch(std::size_t budgetBytes, Leaves kind, const std::string& exportExt = {}, double renderPixels = 0,
          std::size_t climbTriangles = 0)
        : budget_(budgetBytes), kind_(kind), export_(exportCostFor(exportExt)), renderPixels_(renderPixels),
          climb_(static_cast<double>(climbTriangles)), costs_(costsFor(kind)) {}

    // A seed's outputs are built: they are resident now and go into the outputs.
    void addSeed(std::size_t nodes, std::size_t leaves, std::size_t branchTriangles) {
        nodes_ += nodes;
        leaves_ += leaves;
        triangles_ += branchTriangles;
        ++seedsDone_;
    }
    // The seeds of the run: those not grown yet are counted like the ones grown (like the current
    // one before the first is done).
    void setSeeds(int seeds) { seeds_ = seeds; }

    // What the run would need at its peak, and the first phase that would pass the budget.
    struct Estimate {
        double need = 0;
        const char* over = nullptr; // null: fits
    };
    // phase: "growth", "branches", "leaves", "splines", "export" or "render"; nodes and leaves:
    // the current seed's (estimates); leafDone: the share of its leaf build already made, in percent.
    Estimate estimate(const std::string& phase, std::size_t nodes, std::size_t leaves, int leafDone = 0) const {
        static const char* const names[] = {"growth", "branches", "leaves", "splines", "export", "render", "later seeds"};
        int from = 0;
        while (from < 5 && phase != names[from]) ++from;
        const double n = from <= 3 ? static_cast<double>(nodes) : 0.0, l = from <= 3 ? static_cast<double>(leaves) : 0.0;
        const double now = static_cast<double>(residentBytes());
        Estimate e;
        double resident = now;
        auto reach = [&](int step, double bytes) {
            e.need = std::max(e.need, bytes);
            if (!e.over && bytes > static_cast<double>(budget_)) e.over = names[step];
        };
        reach(from, now);
        if (from <= 1) {
            reach(1, resident += n * costs_.branchNode);
            resident -= n * costs_.releasedNode; // cleanUP right after the branches
        }
        if (from <= 2) reach(2, resident += l * costs_.leaf * (from == 2 ? (100 - leafDone) / 100.0 : 1.0));
        if (from <= 3) reach(3, resident += n * costs_.splineNode);
        double newNodes = n, allLeaves = static_cast<double>(leaves_) + l;
        const int later = from <= 3 ? std::max(0, seeds_ - seedsDone_ - 1) : 0;
        if (later > 0) {
            const double sn = seedsDone_ ? static_cast<double>(nodes_) / seedsDone_ : n;
            const double sl = seedsDone_ ? static_cast<double>(leaves_) / seedsDone_ : l;
            resident += later * (sn * (costs_.branchNode + costs_.splineNode - costs_.releasedNode) + sl * costs_.leaf);
            reach(6, resident + sn * costs_.releasedNode);
            newNodes += later * sn;
            allLeaves += later * sl;
        }
        const double branchTriangles = static_cast<double>(triangles_) + newNodes * 6;
        // Before the files, the model lets go of its climb mesh (measured in the resident size now).
        if (from <= 3) resident = std::max(0.0, resident - climb_ * kModelClimbTriangle);
        if (export_ && from <= 4) {
            const double perLeaf = kind_ == Leaves::Instance ? export_->instanceLeaf
                                   : kind_ == Leaves::Copy   ? export_->copyLeaf
                                   : kind_ == Leaves::Old    ? export_->oldLeaf
                                                             : 0.0;
            reach(4, resident + (branchTriangles + climb_) * export_->triangle + allLeaves * perLeaf);
        }
        if (renderPixels_ > 0) {
            reach(5, resident + (branchTriangles + climb_) * kRenderTriangle + allLeaves * kRenderLeaf + renderPixels_ * 8);
        }
        return e;
    }

    std::string message(const std::string& phase, std::size_t nodes, std::size_t leaves, int leafDone = 0) const {
        if (budget_ == static_cast<std::size_t>(-1)) return {};
        const Estimate e = estimate(phase, nodes, leaves, leafDone);
        if (!e.over) return {};
        const std::string over = e.over;
        const std::string what = over == "growth" ? "growth" : "the " + over;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%zu growth nodes", nodes_ + nodes);
        std::string counts = buf;
        if (kind_ != Leaves::None) counts += ", about " + std::to_string(leaves_ + leaves) + " leaves";
        return what + " would exceed the memory budget of " + formatBytes(static_cast<double>(budget_)) + " by about " +
               formatBytes(e.need - static_cast<double>(budget_)) + " (" + counts + "); use fewer --iterations, a smaller leafmultiplier or --leaves none" +
               (over == "export" && export_ && export_->triangle > 500 ? ", write .glb or .obj (this format's writer takes several times their memory)" : "") +
               (over == "render" ? ", leave out --render" : "") + ", or raise TENDRILLA_MEMORY_BUDGET";
    }
    void check(const std::string& phase, std::size_t nodes, std::size_t leaves) const {
        std::string m = message(phase, nodes, leaves);
        if (!m.empty()) throw AppError(m);
    }

private:
    std::size_t budget_;
    Leaves kind_;
    const ExportCost* export_;
    double renderPixels_, climb_;
    Costs costs_;
    std::size_t nodes_ = 0, leaves_ = 0, triangles_ = 0;
    int seeds_ = 1, seedsDone_ = 0;
};

} // namespace budget
