#include "crt_rand.h"

namespace {
thread_local std::uint32_t t_state = 1;
}

int crt_rand() { return crt_rand_next(t_state); }

void crt_srand(std::uint32_t seed) { t_state = seed; }
std::uint32_t crt_rand_state() { return t_state; }
void crt_set_rand_state(std::uint32_t state) { t_state = state; }

std::uint32_t crt_worker_state(std::uint32_t callerState, int worker) {
    if (worker == 0) return callerState;
    // splitmix32-style mixing of the caller's state with the worker index
    std::uint32_t z = callerState + 0x9e3779b9u * static_cast<std::uint32_t>(worker);
    z = (z ^ (z >> 16)) * 0x85ebca6bu;
    z = (z ^ (z >> 13)) * 0xc2b2ae35u;
    return z ^ (z >> 16);
}

std::uint32_t crt_state_after(std::uint32_t state, std::uint64_t n) {
    // x -> a x + c applied n times is x -> A x + C; square the map for each bit of n.
    std::uint32_t a = 214013u, c = 2531011u, A = 1u, C = 0u;
    for (; n; n >>= 1) {
        if (n & 1u) {
            A = A * a;
            C = C * a + c;
        }
        c = c * a + c;
        a = a * a;
    }
    return A * state + C;
}
