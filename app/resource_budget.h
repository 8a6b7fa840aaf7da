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
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include "cgroup_memory.h"
#include "app_error.h"

namespace budget {

// The largest leaf weight a node can have; a node gets a leaf in a pass when u * w > leafProbability.
constexpr double kMaxLeafWeight = 1.0269;

enum class Leaves { None, Instance, Copy, Old };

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

// Resident bytes each phase adds, measured as VmRSS differences of whole runs (Release, x86-64,
// glibc; see docs/command.md): the branch mesh, leaves and splines stay, the export's copies of
// the scene come on top of everything at the end.
struct Costs {
    double branchNode = 1100, splineNode = 100;
    double exportBranchTriangle = 900, branchTrianglesPerNode = 6; // 870 B and 6.0 measured
    double leaf = 0, exportLeaf = 0;
};
inline Costs costsFor(Leaves kind) {
    Costs c;
    switch (kind) { // measured 620, 244 and 415 bytes a leaf; the export 4.2-4.7, 3.1 and 2.9 kB
    case Leaves::Instance: c.leaf = 650, c.exportLeaf = 4800; break;
    case Leaves::Copy: c.leaf = 260, c.exportLeaf = 3200; break;
    case Leaves::Old: c.leaf = 430, c.exportLeaf = 3000; break;
    case Leaves::None: break;
    }
    return c;
}

// Checks a run against the budget before each phase and while growth and leaf builds run: what is
// resident now plus what the phases still to come would add.
class Watch {
public:
    Watch(std::size_t budgetBytes, Leaves kind, bool exporting)
        : budget_(budgetBytes), kind_(kind), exporting_(exporting), costs_(costsFor(kind)) {}

    // A seed's outputs are built: they are resident now and go into the export.
    void addSeed(std::size_t nodes, std::size_t leaves, std::size_t branchTriangles) {
        nodes_ += nodes;
        leaves_ += leaves;
        triangles_ += branchTriangles;
    }

    // phase: "growth", "branches", "leaves", "splines" or "export"; nodes and leaves: the current
    // seed's (bounds are fine); leafDone: the share of its leaf build already made, in percent.
    std::string message(const std::string& phase, std::size_t nodes, std::size_t leaves, int leafDone = 0) const {
        if (budget_ == static_cast<std::size_t>(-1)) return {};
        const double n = static_cast<double>(nodes), l = static_cast<double>(leaves);
        const int from = phase == "growth" ? 0 : phase == "branches" ? 1 : phase == "leaves" ? 2 : phase == "splines" ? 3 : 4;
        double need = static_cast<double>(residentBytes());
        const char* over = nullptr;
        const char* names[] = {"branches", "branches", "leaves", "splines", "export"};
        auto add = [&](int step, double bytes) {
            if (step < from) return;
            need += bytes;
            if (!over && need > static_cast<double>(budget_)) over = names[step];
        };
        if (from == 0 && need > static_cast<double>(budget_)) over = "growth";
        add(1, n * costs_.branchNode);
        add(2, l * costs_.leaf * (from == 2 ? (100 - leafDone) / 100.0 : 1.0));
        add(3, n * costs_.splineNode);
        if (exporting_)
            add(4, (static_cast<double>(triangles_) + n * costs_.branchTrianglesPerNode) * costs_.exportBranchTriangle +
                       (static_cast<double>(leaves_) + l) * costs_.exportLeaf);
        if (!over) return {};
        std::string what = std::string(over) == "growth" ? "growth" : std::string(over) == "export" ? "the export" : std::string("the ") + over;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%zu growth nodes", nodes_ + nodes);
        std::string counts = buf;
        if (kind_ != Leaves::None) counts += ", up to " + std::to_string(leaves_ + leaves) + " leaves";
        return what + " would exceed the memory budget of " + formatBytes(static_cast<double>(budget_)) + " by about " +
               formatBytes(need - static_cast<double>(budget_)) + " (" + counts +
               "); use fewer --iterations, a smaller leafmultiplier or --leaves none, or raise TENDRILLA_MEMORY_BUDGET";
    }
    void check(const std::string& phase, std::size_t nodes, std::size_t leaves) const {
        std::string m = message(phase, nodes, leaves);
        if (!m.empty()) throw AppError(m);
    }

private:
    std::size_t budget_;
    Leaves kind_;
    bool exporting_;
    Costs costs_;
    std::size_t nodes_ = 0, leaves_ = 0, triangles_ = 0;
};

} // namespace budget
