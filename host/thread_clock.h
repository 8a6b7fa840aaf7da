#pragma once
// CPU time of the calling thread, in nanoseconds: the work a thread did, without the time it
// waited for a core.
#include <cstdint>

std::int64_t threadCpuNs();
