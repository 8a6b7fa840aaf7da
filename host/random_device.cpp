#include "random_device.h"
#include <atomic>
#include <mutex>
#include <random>
#ifndef _WIN32
#include <sys/random.h>
#endif

namespace {
std::mutex g_lock;
std::mt19937 g_engine;
std::atomic<bool> g_seeded{false};
} // namespace

std::uint32_t host_random_device() {
    if (g_seeded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_seeded.load(std::memory_order_relaxed)) return static_cast<std::uint32_t>(g_engine());
    }
    // The kernel's generator, drawn a kilobyte at a time per thread: std::random_device takes
    // tens of microseconds a value where its instruction traps (virtual machines), and leaf
    // placement asks for one per leaf.
#ifdef _WIN32
    // The C run time's rand_s underneath: no trap to pay for.
    thread_local std::random_device device;
    return static_cast<std::uint32_t>(device());
#else
    thread_local std::uint32_t pool[256];
    thread_local size_t left = 0;
    if (left == 0) {
        const ssize_t got = getrandom(pool, sizeof pool, 0);
        if (got < static_cast<ssize_t>(sizeof(std::uint32_t))) {
            thread_local std::random_device device;
            return static_cast<std::uint32_t>(device());
        }
        left = static_cast<size_t>(got) / sizeof(std::uint32_t);
    }
    return pool[--left];
#endif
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
