#include "growth_team.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include "host_settings.h"

namespace growth_team {

namespace {
// The host setting TENDRILLA_GROWTH_MIN_WORK_NS, when it is a number of 0 or more, replaces the
// measured threshold (0: every thread the limit allows, on any work).
double initialMinWork() {
    const char* text = GetHostSetting("TENDRILLA_GROWTH_MIN_WORK_NS");
    if (!text || !*text) return kMinWorkPerThreadNs;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end && *end == '\0' && v >= 0.0 && std::isfinite(v) ? v : kMinWorkPerThreadNs;
}
std::atomic<double> g_minWork{initialMinWork()};
std::atomic<int> g_lastTeam{1};
} // namespace

int size(int living, double nsPerRoot, int maxThreads, double minWork) {
    if (living <= 1 || maxThreads <= 1 || !(nsPerRoot > 0.0)) return 1;
    const double work = static_cast<double>(living) * nsPerRoot;
    double n = minWork > 0.0 ? std::floor(work / minWork) : static_cast<double>(maxThreads);
    if (!std::isfinite(n)) n = static_cast<double>(maxThreads);
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(std::min(maxThreads, living))));
}

int Picker::pick(int living, int maxThreads, double minWork) {
    const int wanted = size(living, nsPerRoot_, maxThreads, minWork);
    if (minWork <= 0.0) return wanted;
    if (wanted > 1 && !cpu_) return 1; // measure the CPU time before forming a team
    if (cut_ && wanted > cap_ && ++sinceCut_ >= retryAfter_) {
        cap_ = std::min(wanted, cap_ * 2);
        sinceCut_ = 0;
        savedNs_ = 0.0;
    }
    return std::min(wanted, cap_);
}

void Picker::measured(int threads, int living, double workNs, double wallNs, bool cpu) {
    if (living <= 0 || !(workNs > 0.0)) return;
    nsPerRoot_ = workNs / living;
    cpu_ = cpu;
    if (threads <= 1) return;
    // workNs is what one thread would have taken without the team's overhead.
    savedNs_ += workNs - wallNs;
    if (savedNs_ < 0.0) {
        cap_ = 1;
        cut_ = true;
        sinceCut_ = 0;
        retryAfter_ = lost_ ? std::min(retryAfter_ * 2, kLongestRetryAfterCalls) : kRetryAfterCalls;
        lost_ = true;
        savedNs_ = 0.0;
    } else if (wallNs <= workNs && wallNs * 1.25 > workNs) { // pays, barely: too many for the free cores
        cap_ = std::max(1, threads / 2);
        cut_ = true;
        savedNs_ = 0.0;
    } else if (!cut_ && threads == cap_) {
        cap_ = cap_ * 2;
        savedNs_ = 0.0;
    }
}

void setMinWorkPerThread(double ns) { g_minWork.store(ns, std::memory_order_relaxed); }
double minWorkPerThread() { return g_minWork.load(std::memory_order_relaxed); }
int lastTeam() { return g_lastTeam.load(std::memory_order_relaxed); }
void recordTeam(int threads) { g_lastTeam.store(threads, std::memory_order_relaxed); }

} // namespace growth_team
