/*
 * Combines the clock's seconds and nanoseconds; failure gives 0.
 */
#include "thread_clock.h"
#include <time.h>

std::int64_t threadCpuNs() {
    timespec t;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
