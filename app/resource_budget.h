#pragma once
// How much memory a grow run will need, and whether that fits a budget. The plug-in grows
// whatever it is asked to; it is the command that refuses a run the machine cannot hold, with
// one clear line, before the system kills it.
//
// The figures are heap bytes measured on a Release build (x86-64, glibc) with the command's
// defaults on a climbed box: 23 000 and 78 000 growth nodes, 6 000 and 25 000 leaves, counting
// every allocation made by the plug-in and the host while each step runs (the peak of the step).
// Each is rounded up from the larger of the two measurements.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include "cgroup_memory.h"

namespace budget {

// Per growth node.
constexpr std::size_t kGrowthNodeBytes = 96;     // sizeof(GrowthNode) 60 + the root vectors' spare capacity: 88-93
constexpr std::size_t kBranchMeshNodeBytes = 1300; // drawBranches: the kept builder and the host mesh: 907-1278
constexpr std::size_t kSplineNodeBytes = 180;      // drawSplines: one knot per node: 171-178
constexpr std::size_t kIvyDataNodeBytes = 320;     // getIvyData: the script values while they are held: 312
// Per leaf.
constexpr std::size_t kInstanceLeafBytes = 600; // a scene node of its own (INode 256, name, index): 563-570
constexpr std::size_t kCopyLeafBytes = 260;     // its share of the merged leaf mesh (and the passing clone): 234-254
constexpr std::size_t kOldLeafBytes = 600;      // a quad in the builder and in the host mesh: 518-594

// The largest leaf weight a node can have; a node gets a leaf in a pass when u * w > leafProbability.
constexpr double kMaxLeafWeight = 1.0269;

enum class Leaves { None, Instance, Copy, Old };

struct Use {
    std::size_t nodes = 0;  // growth nodes (an upper bound is fine)
    std::size_t leaves = 0; // leaves (see leafUpperBound)
    Leaves kind = Leaves::Instance;
};

// A bound on the growth nodes without reading them back: a grow call adds at most one node to
// every root it ends with (each living root grows one, a new branch starts with one).
struct GrowthBound {
    std::size_t nodes = 1; // the seed
    void afterGrow(int rootsCount) { nodes += rootsCount > 0 ? static_cast<std::size_t>(rootsCount) : 0; }
    // What one more call could reach.
    std::size_t next(int rootsCount) const { return nodes + (rootsCount > 0 ? static_cast<std::size_t>(rootsCount) + 1 : 1); }
};

// The most leaves that nodes can expect from drawLeaves: every node at the largest weight, in
// each of leafMultiplier passes.
inline std::size_t leafUpperBound(std::size_t nodes, int leafMultiplier, float leafProbability) {
    if (leafMultiplier <= 0 || nodes == 0) return 0;
    double p = leafProbability <= 0.0f ? 1.0 : std::max(0.0, 1.0 - static_cast<double>(leafProbability) / kMaxLeafWeight);
    return static_cast<std::size_t>(static_cast<double>(nodes) * leafMultiplier * p + 0.5);
}

inline std::size_t leafBytes(Leaves kind) {
    switch (kind) {
    case Leaves::Instance: return kInstanceLeafBytes;
    case Leaves::Copy: return kCopyLeafBytes;
    case Leaves::Old: return kOldLeafBytes;
    case Leaves::None: break;
    }
    return 0;
}

// Everything a run holds at its end: roots, branch mesh, splines, the data read back, leaves.
inline double estimatedBytes(const Use& u) {
    const double perNode = static_cast<double>(kGrowthNodeBytes + kBranchMeshNodeBytes + kSplineNodeBytes + kIvyDataNodeBytes);
    return static_cast<double>(u.nodes) * perNode + static_cast<double>(u.leaves) * static_cast<double>(leafBytes(u.kind));
}

inline std::string formatBytes(double bytes) {
    char buf[32];
    if (bytes >= 1024.0 * 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    else std::snprintf(buf, sizeof buf, "%.0f MiB", bytes / (1024.0 * 1024.0));
    return buf;
}

// Empty when the run fits; otherwise the one line the command reports.
inline std::string overBudget(const Use& u, std::size_t budgetBytes) {
    const double need = estimatedBytes(u);
    if (need <= static_cast<double>(budgetBytes)) return {};
    return "the ivy would need about " + formatBytes(need) + " (" + std::to_string(u.nodes) + " growth nodes, " +
           std::to_string(u.leaves) + " leaves) but the memory budget is " + formatBytes(static_cast<double>(budgetBytes)) +
           "; use fewer --iterations, a smaller leafmultiplier or --leaves none, or raise TENDRILLA_MEMORY_BUDGET";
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

} // namespace budget
