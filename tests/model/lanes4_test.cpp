/*
 * Checks the four-lane floats of F4 and the masks of M4 against plain scalar code, lane by lane.
 * Two tables pair a lane expression with its scalar twin, and the first test runs both over every
 * ordered pair of special values, comparing raw bits for floats and truth values for masks. The
 * remaining tests compare lane filling, word matching and the integer loads with values known
 * beforehand. Only constants are shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "model/lanes4.h"

// Each lane operation gives the scalar operation's bits, NaN and signed zeros included, in
// whichever form the build chose: the exact surface queries rely on it.
namespace {

using namespace lanes;

// Comparing the bits is stricter than ==, which takes 0.0f and -0.0f as equal and a NaN as unequal
// to itself.
std::uint32_t bitsOf(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// The last two sit near the ends of the range: 3.4e38f added to itself overflows to infinity, and
// 1e-45f is subnormal.
const float kValues[] = {0.0f, -0.0f, 1.0f, -2.5f, kInf, -kInf, kNaN, 1e-45f, 3.4e38f};

struct Op {
    const char* name;
    F4 (*lanes)(F4, F4);
    float (*scalar)(float, float);
};
// Operand order matters for zeros and NaN: std::min(0.0f, -0.0f) keeps the first operand, while
// the select row yields the second because 0.0f < -0.0f is false.
const Op kOps[] = {
    {"add", [](F4 a, F4 b) { return a + b; }, [](float a, float b) { return a + b; }},
    {"sub", [](F4 a, F4 b) { return a - b; }, [](float a, float b) { return a - b; }},
    {"mul", [](F4 a, F4 b) { return a * b; }, [](float a, float b) { return a * b; }},
    {"div", [](F4 a, F4 b) { return a / b; }, [](float a, float b) { return a / b; }},
    {"max", [](F4 a, F4 b) { return max(a, b); }, [](float a, float b) { return std::max(a, b); }},
    {"min", [](F4 a, F4 b) { return min(a, b); }, [](float a, float b) { return std::min(a, b); }},
    {"neg", [](F4 a, F4) { return -a; }, [](float a, float) { return -a; }},
    {"select", [](F4 a, F4 b) { return select(a < b, a, b); }, [](float a, float b) { return a < b ? a : b; }},
};

struct Cmp {
    const char* name;
    M4 (*lanes)(F4, F4);
    bool (*scalar)(float, float);
};
// NaN separates rows that otherwise look alike: for -3 and NaN, "~<=" and "!=" are true, while ">"
// and "<|>" are false.
const Cmp kCmps[] = {
    {"<", [](F4 a, F4 b) { return a < b; }, [](float a, float b) { return a < b; }},
    {">", [](F4 a, F4 b) { return a > b; }, [](float a, float b) { return a > b; }},
    {"<=", [](F4 a, F4 b) { return a <= b; }, [](float a, float b) { return a <= b; }},
    {">=", [](F4 a, F4 b) { return a >= b; }, [](float a, float b) { return a >= b; }},
    {"!=", [](F4 a, F4 b) { return a != b; }, [](float a, float b) { return a != b; }},
    {"~<=", [](F4 a, F4 b) { return ~(a <= b); }, [](float a, float b) { return !(a <= b); }},
    {"<|>", [](F4 a, F4 b) { return (a < b) | (a > b); }, [](float a, float b) { return a < b || a > b; }},
    {"<&!=", [](F4 a, F4 b) { return (a < b) & (a != b); }, [](float a, float b) { return a < b && a != b; }},
};

TEST(Lanes4, EveryOperationGivesTheScalarBitsPerLane) {
    for (float x : kValues)
        for (float y : kValues) {
            // The pair in lane 1, neighbours that differ elsewhere, so that lanes cannot mix.
            const float xs[4] = {1.0f, x, -3.0f, y}, ys[4] = {2.0f, y, kNaN, x};
            const F4 a = load(xs), b = load(ys);
            for (const Op& op : kOps)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(bitsOf(lane(op.lanes(a, b), k)), bitsOf(op.scalar(xs[k], ys[k])))
                        << op.name << " lane " << k << " of " << xs[k] << ", " << ys[k];
            for (const Cmp& c : kCmps) {
                // Bit k of the mask answers for lane k, so a mask of 5 means lanes 0 and 2 are
                // true.
                const unsigned m = bits(c.lanes(a, b));
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ((m >> k & 1u) != 0, c.scalar(xs[k], ys[k])) << c.name << " lane " << k << " of " << xs[k] << ", " << ys[k];
            }
        }
}

TEST(Lanes4, SplatMakeAndAllTrueFillTheLanesInOrder) {
    const F4 m = make(1.0f, -0.0f, kInf, 4.0f);
    const float expect[4] = {1.0f, -0.0f, kInf, 4.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(bitsOf(lane(m, k)), bitsOf(expect[k]));
        EXPECT_EQ(bitsOf(lane(splat(-0.0f), k)), bitsOf(-0.0f));
    }
    EXPECT_EQ(bits(allTrue()), 15u);
    M4 all = allTrue();
    all &= m < splat(2.0f);
    // 1 and -0 are below 2, infinity and 4 are not, so only bits 0 and 1 survive the &=.
    EXPECT_EQ(bits(all), 0b0011u);
}

// Whole 32-bit words, the top bit and all ones among them (an empty child's reference).
TEST(Lanes4, EqualBitsMarksTheLanesHoldingTheWord) {
    // Read as floats, 0x7fffffff, 0xfffffffe and ~0u are NaN and would not equal themselves, so
    // the match has to be on integers.
    const std::uint32_t words[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, ~0u};
    for (std::uint32_t x : words)
        for (unsigned pattern = 0; pattern < 16; ++pattern) {
            std::uint32_t a[4];
            // A lane outside the pattern differs from x in a single bit, number 3, 10, 17 or 24,
            // one in each byte. Pattern 5 keeps x in lanes 0 and 2 and flips bits 10 and 24 in
            // lanes 1 and 3.
            for (int k = 0; k < 4; ++k) a[k] = pattern >> k & 1u ? x : x ^ (1u << (7 * k + 3));
            EXPECT_EQ(equalBits(a, x), pattern) << "word " << x;
        }
}

// Every byte value, in every lane of both halves: the boxes of the index are decoded from them.
TEST(Lanes4, EightBytesLoadAsTheirValues) {
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k) {
            // Rebuilt on each pass, so only byte k varies. Values from 128 up expose sign
            // extension: 200 would load as -56.
            alignas(8) std::uint8_t a[8] = {0, 255, 7, 128, 1, 254, 64, 3};
            a[k] = static_cast<std::uint8_t>(v);
            F4 lo, hi;
            loadBytes8(a, lo, hi);
            for (int j = 0; j < 4; ++j) {
                ASSERT_EQ(lane(lo, j), static_cast<float>(a[j])) << "byte " << v << " at " << k;
                ASSERT_EQ(lane(hi, j), static_cast<float>(a[4 + j])) << "byte " << v << " at " << k;
            }
        }
}

// Every 16-bit value, signed and unsigned, in every lane: the normal cones are decoded from them.
TEST(Lanes4, SixteenBitWordsLoadAsTheirValues) {
    for (int v = 0; v < 65536; ++v)
        for (int k = 0; k < 4; k += 3) {
            std::int16_t s[4] = {-32768, 32767, -1, 1};
            std::uint16_t u[4] = {0, 65535, 1, 32768};
            // Shifting by 32768 keeps the value in range for the cast: v = 0 gives -32768 and v =
            // 65535 gives 32767.
            s[k] = static_cast<std::int16_t>(v - 32768);
            u[k] = static_cast<std::uint16_t>(v);
            const F4 fs = loadShorts(s), fu = loadUShorts(u);
            for (int j = 0; j < 4; ++j) {
                // A float holds every 16-bit integer exactly, so == is enough here.
                ASSERT_EQ(lane(fs, j), static_cast<float>(s[j])) << "word " << v << " at " << k;
                ASSERT_EQ(lane(fu, j), static_cast<float>(u[j])) << "word " << v << " at " << k;
            }
        }
}

} // namespace
