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
// Calls before a larger team is tried after a loss; each loss doubles the wait, up to the longest.
constexpr int kRetryAfterCalls = 32, kLongestRetryAfterCalls = 1024;

// Threads for `living` roots at `nsPerRoot` each, at most `maxThreads` and at most one per root.
// nsPerRoot <= 0 (not yet measured) gives one thread, which measures it.
int size(int living, double nsPerRoot, int maxThreads, double minWorkPerThreadNs = kMinWorkPerThreadNs);

// The team picker of one climb surface. It learns the CPU time of a root step, starts teams at
// two threads and doubles them while they pay. A team that barely beats one thread is halved. The
// time teams saved against one thread is kept since the last change of the cap: a call that loses
// more than that (a worker waited for a core) sends the next calls back to one thread, and a
// larger team is tried again after a wait that doubles with every such loss.
class Picker {
public:
    // Threads for this call, within maxThreads (the OpenMP thread limit: OMP_NUM_THREADS or
    // omp_set_num_threads).
    int pick(int living, int maxThreads, double minWorkPerThreadNs);
    // Whether a one-thread call should measure its CPU time rather than its wall time (a system
    // call per read): only when its work comes near a team's, where a preempted call's wall time
    // would start a team for nothing.
    bool wantsCpuTime(int living, double minWorkPerThreadNs) const {
        return static_cast<double>(living) * nsPerRoot_ >= minWorkPerThreadNs;
    }
    // What the call took: `workNs` the work of all its threads (CPU time if `cpu`, else the wall
    // time of one thread), and the wall time of the phase.
    void measured(int threads, int living, double workNs, double wallNs, bool cpu);
    double nsPerRoot() const { return nsPerRoot_; }
    int cap() const { return cap_; }

private:
    double nsPerRoot_ = 0.0;
    bool cpu_ = false;  // nsPerRoot_ comes from CPU time
    int cap_ = 2;       // the largest team now allowed
    bool cut_ = false;  // a team has been cut: larger ones only by the retries below
    int sinceCut_ = 0;
    int retryAfter_ = kRetryAfterCalls;
    double savedNs_ = 0.0; // by teams since the cap last changed
    bool lost_ = false;    // a team has lost time once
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
