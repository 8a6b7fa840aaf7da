#include <gtest/gtest.h>
#include <cstdint>
#include "host/crt_rand.h"

namespace {

// The platform's rand from its unseeded start: the values its run time is known to give.
TEST(CrtRand, UnseededSequenceIsThePlatformsOwn) {
    const std::uint32_t saved = crt_rand_state();
    crt_srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int v : expected) EXPECT_EQ(crt_rand(), v);
    crt_set_rand_state(saved);
}

TEST(CrtRand, ExplicitStatesAndJumpsFollowTheSameSequence) {
    for (std::uint32_t start : {0u, 1u, 12345u, 0x80000000u, 0xffffffffu}) {
        SCOPED_TRACE(start);
        std::uint32_t walked = start;
        const std::uint32_t saved = crt_rand_state();
        crt_set_rand_state(start);
        std::uint64_t n = 0;
        for (std::uint64_t target : {0ull, 1ull, 2ull, 3ull, 4ull, 5ull, 63ull, 64ull, 1000ull, 65537ull, 1000003ull}) {
            for (; n < target; ++n) {
                std::uint32_t before = walked;
                const int a = crt_rand_next(walked);
                ASSERT_EQ(a, crt_rand());
                ASSERT_EQ(crt_unit_next(before), static_cast<float>(a) / 32767.0f);
                ASSERT_EQ(before, walked);
            }
            EXPECT_EQ(crt_state_after(start, target), walked) << target;
        }
        crt_set_rand_state(saved);
    }
    // A jump by 2^32 draws, the generator's period, comes back to the start.
    EXPECT_EQ(crt_state_after(99u, std::uint64_t(1) << 32), 99u);
}

// Items that draw (or not) each start where one thread walking them in order would be.
TEST(CrtRand, ItemStreamsStartWhereOneThreadWouldReachThem) {
    const bool takes[] = {true, false, false, true, true, false, true};
    const int n = static_cast<int>(sizeof takes / sizeof takes[0]);
    for (std::uint64_t per : {1ull, 3ull, 4ull}) {
        SCOPED_TRACE(per);
        std::uint32_t starts[n];
        const std::uint32_t end = crt_item_streams(777u, n, per, [&](int i) { return takes[i]; }, starts);
        std::uint32_t walked = 777u;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(starts[i], walked) << i;
            if (takes[i])
                for (std::uint64_t d = 0; d < per; ++d) crt_rand_next(walked);
        }
        EXPECT_EQ(end, walked);
    }
}

} // namespace
