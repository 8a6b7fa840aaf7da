#pragma once
// The platform's random device as the plug-in sees it: non-deterministic by default. For a
// reproducible run the application seeds it, and it then yields a fixed sequence: the k-th value
// after host_seed_random_device(s) is the k-th output of a 32-bit Mersenne Twister (std::mt19937,
// whose outputs the C++ standard fixes) seeded with s, on every machine and thread count.
#include <cstdint>

std::uint32_t host_random_device();
void host_seed_random_device(std::uint32_t seed);
// Back to the platform's non-deterministic device.
void host_unseed_random_device();
bool host_random_device_seeded();
