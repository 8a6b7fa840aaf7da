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

// n draws as one affine map of the state (x -> a x + c, n times, is x -> A x + C): a stretch of
// fixed length can be skipped again and again at the cost of one multiply-add.
struct CrtJump {
    std::uint32_t A = 1u, C = 0u;
    std::uint32_t operator()(std::uint32_t state) const { return A * state + C; }
};
CrtJump crt_jump(std::uint64_t n);

// Streams of their own for items that each take `drawsPerItem` draws when `takes(i)` is true and
// none otherwise: item i starts where a single thread walking items 0, 1, ... in order would reach
// it from `state`, so items can draw on any thread in any order and give what one thread gives.
// Returns the state after the last item, where that thread would stand.
template <class Takes>
std::uint32_t crt_item_streams(std::uint32_t state, int items, std::uint64_t drawsPerItem, Takes takes,
                               std::uint32_t* starts) {
    const CrtJump skip = crt_jump(drawsPerItem);
    for (int i = 0; i < items; ++i) {
        starts[i] = state;
        if (takes(i)) state = skip(state);
    }
    return state;
}
