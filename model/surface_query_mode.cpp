#include <atomic>
#include <cstring>
#include "host/host_settings.h"
#include "model/surface_index.h"

namespace {
std::atomic<int> g_mode{-1};
}

// The tree measured at least as fast as Embree's point query over the same boxes on every mesh
// from 1k to 1M faces (docs/surface_index.md), so auto takes the tree.
const SurfaceQueryMode kDefaultSurfaceQueryMode = SurfaceQueryMode::Auto;

SurfaceQueryMode surfaceQueryMode() {
    int m = g_mode.load(std::memory_order_relaxed);
    if (m < 0) {
        const char* v = GetHostSetting("TENDRILLA_SURFACE_QUERIES");
        const char* names[] = {"reference", "index", "embree", "auto"};
        m = static_cast<int>(kDefaultSurfaceQueryMode);
        for (int k = 0; v && k < 4; ++k)
            if (std::strcmp(v, names[k]) == 0) m = k;
        int expected = -1;
        if (!g_mode.compare_exchange_strong(expected, m)) m = expected;
    }
    return static_cast<SurfaceQueryMode>(m);
}

void setSurfaceQueryMode(SurfaceQueryMode mode) { g_mode.store(static_cast<int>(mode), std::memory_order_relaxed); }
