/*
 * Keeps the per-thread generator state and skips n draws by repeated squaring.
 */
#include "crt_rand.h"

namespace {
thread_local std::uint32_t t_state = 1;
}

int crt_rand() { return crt_rand_next(t_state); }

void crt_srand(std::uint32_t seed) { t_state = seed; }
std::uint32_t crt_rand_state() { return t_state; }
void crt_set_rand_state(std::uint32_t state) { t_state = state; }

CrtJump crt_jump(std::uint64_t n) {
    // Square the one-draw map for each bit of n.
    std::uint32_t a = 214013u, c = 2531011u;
    CrtJump j;
    for (; n; n >>= 1) {
        if (n & 1u) {
            j.A = j.A * a;
            j.C = j.C * a + c;
        }
        // Applying a*x + c twice gives a*a*x + (c*a + c), so c must be updated while a is still
        // the old factor.
        c = c * a + c;
        a = a * a;
    }
    return j;
}

std::uint32_t crt_state_after(std::uint32_t state, std::uint64_t n) { return crt_jump(n)(state); }
