/*
 * Hands out 32-bit random numbers from the platform's device, or from one shared engine once a
 * seed is set; the mutex guards the engine, and the atomic flag lets unseeded callers skip the
 * lock.
 */
#include "random_device.h"
#include <atomic>
#include <mutex>
#include <random>

namespace {
std::mutex g_lock;
std::mt19937 g_engine;
std::atomic<bool> g_seeded{false};
} // namespace

std::uint32_t host_random_device() {
    if (g_seeded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(g_lock);
        // Tested again under the lock, since another thread may have unseeded meanwhile; the call
        // then falls through to the device.
        if (g_seeded.load(std::memory_order_relaxed)) return static_cast<std::uint32_t>(g_engine());
    }
    // Opening the device costs more than drawing from it: one per thread.
    thread_local std::random_device device;
    return static_cast<std::uint32_t>(device());
}

void host_seed_random_device(std::uint32_t seed) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_engine.seed(seed);
    g_seeded.store(true, std::memory_order_release);
}

void host_unseed_random_device() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_seeded.store(false, std::memory_order_release);
}

bool host_random_device_seeded() { return g_seeded.load(std::memory_order_acquire); }
