#pragma once
// How many threads one grow call's phase one uses. Every root draws from a stream of its own (the
// stretch of the calling thread's sequence that one thread would give it), so the count changes
// the time a call takes and never its result. A thread joins only for enough work to pay for its
// start and its wait at the join; and a team that turns out slower than one thread would have
// been (other work holds the cores, so workers wait for a time slice) is halved, and tried
// larger again later.

namespace growth_team {

// The least predicted phase-one work per thread, in nanoseconds of CPU time, before another
// thread joins (measured with bench/grow_bench's team rows: see docs/performance.md).
constexpr double kMinWorkPerThreadNs = 100000.0;
// Calls between tries of a larger team after one was cut back.
constexpr int kRetryAfterCalls = 32;

// Threads for `living` roots at `nsPerRoot` each, at most `maxThreads` and at most one per root.
// nsPerRoot <= 0 (not yet measured) gives one thread, which measures it.
int size(int living, double nsPerRoot, int maxThreads, double minWorkPerThreadNs = kMinWorkPerThreadNs);

// The team picker of one climb surface: the cost of a root step and the largest team that has
// paid for itself.
class Picker {
public:
    // Threads for this call, within maxThreads (the OpenMP thread limit: OMP_NUM_THREADS or
    // omp_set_num_threads).
    int pick(int living, int maxThreads, double minWorkPerThreadNs);
    // What the call took: the CPU time of all its threads and the wall time of the phase.
    void measured(int threads, int living, double cpuNs, double wallNs);
    double nsPerRoot() const { return nsPerRoot_; }
    int cap() const { return cap_; }

private:
    double nsPerRoot_ = 0.0;
    int cap_ = 1 << 20;
    int sinceCut_ = 0;
};

// The work threshold used by grow: kMinWorkPerThreadNs, or the host setting
// TENDRILLA_GROWTH_MIN_WORK_NS, unless a benchmark or test changes it; 0 gives the largest team the
// limits allow, and no cuts.
void setMinWorkPerThread(double ns);
double minWorkPerThread();

// The threads the last grow call used (benchmarks report it); grow records it.
int lastTeam();
void recordTeam(int threads);

} // namespace growth_team
