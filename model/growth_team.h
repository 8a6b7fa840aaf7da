#pragma once
// How many threads one grow call's phase one uses. Every root draws from a stream of its own (the
// stretch of the calling thread's sequence that one thread would give it), so the count changes
// the time a call takes and never its result. A thread joins only for enough work to pay for its
// start and its wait at the join: a few microseconds on a quiet machine, a scheduler time slice
// when the machine is busy and the worker is not running.
#include <chrono>

namespace growth_team {

// The least predicted phase-one work per thread, in nanoseconds, before a second thread joins
// (measured with bench/grow_bench's crossover rows).
constexpr double kMinWorkPerThreadNs = 400000.0;

// Threads for `living` roots at `nsPerRoot` each, at most `maxThreads` (the OpenMP thread limit:
// OMP_NUM_THREADS or omp_set_num_threads) and at most one per root. nsPerRoot <= 0 (not yet
// measured) gives one thread, which measures it.
int size(int living, double nsPerRoot, int maxThreads, double minWorkPerThreadNs = kMinWorkPerThreadNs);

// Benchmarks: the work threshold used by grow (kMinWorkPerThreadNs unless changed; 0 gives the
// largest team the limits allow).
void setMinWorkPerThread(double ns);
double minWorkPerThread();

// The threads the last grow call used (benchmarks report it); grow records it.
int lastTeam();
void recordTeam(int threads);

} // namespace growth_team
