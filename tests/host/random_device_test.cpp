#include <gtest/gtest.h>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>
#include "random_device.h"

namespace {

// Seeded, the device gives the standard's Mersenne Twister sequence from that seed, on any
// thread, and seeding again starts it over.
TEST(HostRandomDevice, SeededGivesTheMersenneTwisterSequence) {
    for (std::uint32_t seed : {0u, 1u, 5489u, 0xffffffffu}) {
        SCOPED_TRACE(seed);
        host_seed_random_device(seed);
        ASSERT_TRUE(host_random_device_seeded());
        std::mt19937 expected(seed);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(host_random_device(), expected());
        std::uint32_t fromThread = 0;
        std::thread([&] { fromThread = host_random_device(); }).join();
        EXPECT_EQ(fromThread, expected());
    }
    // The standard fixes the 10000th output of the default seed.
    host_seed_random_device(5489u);
    std::uint32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = host_random_device();
    EXPECT_EQ(v, 4123659995u);
    host_unseed_random_device();
    EXPECT_FALSE(host_random_device_seeded());
}

// Unseeded, two long stretches of the device differ (the platform's device is not a fixed sequence).
TEST(HostRandomDevice, UnseededIsNotAFixedSequence) {
    host_unseed_random_device();
    std::vector<std::uint32_t> a, b;
    for (int i = 0; i < 8; ++i) a.push_back(host_random_device());
    for (int i = 0; i < 8; ++i) b.push_back(host_random_device());
    EXPECT_NE(a, b);
}

} // namespace
