#pragma once
// Four float lanes and their masks: the one seam between the surface index and the machine's
// vector unit. SSE2 where the compiler targets it, plain arrays otherwise or when the build asks
// for them (TENDRILLA_SIMD=OFF). Every operation is the scalar one per lane, in the same order and
// with the same NaN and signed-zero rules (max(a, b) is a < b ? b : a, as std::max), so both forms
// give the same bits.
#include <cstdint>
#include <cstring>

#if !defined(TENDRILLA_SCALAR_LANES) && (defined(__SSE2__) || defined(_M_X64))
#define TENDRILLA_SSE_LANES 1
#include <emmintrin.h>
#endif

namespace lanes {

#ifdef TENDRILLA_SSE_LANES

struct F4 {
    __m128 v;
};
struct M4 {
    __m128 v; // all ones or all zeros per lane
};

inline F4 load(const float* a) { return {_mm_loadu_ps(a)}; }
inline F4 splat(float x) { return {_mm_set1_ps(x)}; }
inline F4 make(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
inline float lane(F4 a, int k) {
    float out[4];
    _mm_storeu_ps(out, a.v);
    return out[k];
}
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline F4 operator-(F4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
// _mm_max_ps(x, y) is x > y ? x : y, so the operands swap to give a < b ? b : a.
inline F4 max(F4 a, F4 b) { return {_mm_max_ps(b.v, a.v)}; }
inline F4 min(F4 a, F4 b) { return {_mm_min_ps(b.v, a.v)}; }
inline M4 operator<(F4 a, F4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline M4 operator>(F4 a, F4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline M4 operator<=(F4 a, F4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline M4 operator>=(F4 a, F4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline M4 operator!=(F4 a, F4 b) { return {_mm_cmpneq_ps(a.v, b.v)}; }
inline M4 operator&(M4 a, M4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline M4 operator|(M4 a, M4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline M4 operator~(M4 a) { return {_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
inline M4 allTrue() { return {_mm_castsi128_ps(_mm_set1_epi32(-1))}; }
// m ? a : b per lane.
inline F4 select(M4 m, F4 a, F4 b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
inline unsigned bits(M4 m) { return static_cast<unsigned>(_mm_movemask_ps(m.v)); }
// The lanes of a[0..3] that equal x, as bits.
inline unsigned equalBits(const std::uint32_t* a, std::uint32_t x) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, _mm_set1_epi32(static_cast<int>(x))))));
}
inline void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
// Eight bytes as the floats of their values (exact), the first four in lo and the others in hi.
inline void loadBytes8(const std::uint8_t* a, F4& lo, F4& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
    lo = {_mm_cvtepi32_ps(_mm_unpacklo_epi16(x, zero))};
    hi = {_mm_cvtepi32_ps(_mm_unpackhi_epi16(x, zero))};
}
// Four signed and four unsigned 16-bit words as the floats of their values (exact).
inline F4 loadShorts(const std::int16_t* a) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    return {_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16))};
}
inline F4 loadUShorts(const std::uint16_t* a) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(x, _mm_setzero_si128()))};
}

#else

struct F4 {
    float v[4];
};
struct M4 {
    bool v[4];
};

inline F4 load(const float* a) {
    F4 r;
    std::memcpy(r.v, a, sizeof r.v);
    return r;
}
inline F4 splat(float x) { return {{x, x, x, x}}; }
inline F4 make(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline float lane(F4 a, int k) { return a.v[k]; }

template <class Op>
inline F4 each(F4 a, F4 b, Op op) {
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
template <class Op>
inline M4 test(F4 a, F4 b, Op op) {
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
inline F4 operator+(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x + y; }); }
inline F4 operator-(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x - y; }); }
inline F4 operator*(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x * y; }); }
inline F4 operator/(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x / y; }); }
inline F4 operator-(F4 a) { return {{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}}; }
inline F4 max(F4 a, F4 b) { return each(a, b, [](float x, float y) { return x < y ? y : x; }); }
inline F4 min(F4 a, F4 b) { return each(a, b, [](float x, float y) { return y < x ? y : x; }); }
inline M4 operator<(F4 a, F4 b) { return test(a, b, [](float x, float y) { return x < y; }); }
inline M4 operator>(F4 a, F4 b) { return test(a, b, [](float x, float y) { return x > y; }); }
inline M4 operator<=(F4 a, F4 b) { return test(a, b, [](float x, float y) { return x <= y; }); }
inline M4 operator>=(F4 a, F4 b) { return test(a, b, [](float x, float y) { return x >= y; }); }
inline M4 operator!=(F4 a, F4 b) { return test(a, b, [](float x, float y) { return x != y; }); }
inline M4 operator&(M4 a, M4 b) { return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}}; }
inline M4 operator|(M4 a, M4 b) { return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}}; }
inline M4 operator~(M4 a) { return {{!a.v[0], !a.v[1], !a.v[2], !a.v[3]}}; }
inline M4 allTrue() { return {{true, true, true, true}}; }
inline F4 select(M4 m, F4 a, F4 b) {
    return {{m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1], m.v[2] ? a.v[2] : b.v[2], m.v[3] ? a.v[3] : b.v[3]}};
}
inline unsigned bits(M4 m) { return (m.v[0] ? 1u : 0u) | (m.v[1] ? 2u : 0u) | (m.v[2] ? 4u : 0u) | (m.v[3] ? 8u : 0u); }
inline unsigned equalBits(const std::uint32_t* a, std::uint32_t x) {
    return (a[0] == x ? 1u : 0u) | (a[1] == x ? 2u : 0u) | (a[2] == x ? 4u : 0u) | (a[3] == x ? 8u : 0u);
}
inline void loadBytes8(const std::uint8_t* a, F4& lo, F4& hi) {
    for (int k = 0; k < 4; ++k) {
        lo.v[k] = static_cast<float>(a[k]);
        hi.v[k] = static_cast<float>(a[4 + k]);
    }
}
inline F4 loadShorts(const std::int16_t* a) {
    return {{static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]), static_cast<float>(a[3])}};
}
inline F4 loadUShorts(const std::uint16_t* a) {
    return {{static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2]), static_cast<float>(a[3])}};
}
#if defined(__GNUC__)
inline void prefetch(const void* p) { __builtin_prefetch(p); }
#else
inline void prefetch(const void*) {}
#endif

#endif

inline M4& operator&=(M4& a, M4 b) { return a = a & b; }

} // namespace lanes
