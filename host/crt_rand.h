#pragma once
// The C run-time rand of the plug-in's own platform, reproduced exactly: a linear congruential
// generator with state * 214013 + 2531011 (mod 2^32) whose result is bits 16..30 of the new state.
// State is per thread and starts at 1, as in the platform's run time; the plug-in never seeds it.
#include <cstdint>

constexpr int CRT_RAND_MAX = 32767;

int crt_rand();
void crt_srand(std::uint32_t seed);
std::uint32_t crt_rand_state();
void crt_set_rand_state(std::uint32_t state);

// The starting state of worker w of a parallel step, derived from the calling thread's state, so
// that blocks of work draw different sequences and a run repeats for a given thread count.
std::uint32_t crt_worker_state(std::uint32_t callerState, int worker);

// A unit draw: the integer divided by 32767 as a 32-bit float (0 and 1 both occur).
inline float crt_unit() { return static_cast<float>(crt_rand()) / 32767.0f; }

// The same sequence from an explicit state, for code that walks a known stretch of it (a thread's
// share of a pass, say) without the thread's own state.
inline int crt_rand_next(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fffu);
}
inline float crt_unit_next(std::uint32_t& state) { return static_cast<float>(crt_rand_next(state)) / 32767.0f; }

// The state after n more draws from `state`, in log n steps.
std::uint32_t crt_state_after(std::uint32_t state, std::uint64_t n);
