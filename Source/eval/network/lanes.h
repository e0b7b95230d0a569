// Lane operations for the networks' vector kernels, one thin layer per
// instruction set, chosen when the program is built.
//
// Single-view family: 16 lanes with AVX-512, 8 with AVX2, 4 with SSE2, else
// plain numbers. The first layer is summed in 32-bit integer lanes from
// 16-bit weights (exact, so the order of the rows does not matter);
// activation and the heads are float. Float sums are added in the same
// order whatever the lane count (see the inference), and no product is fused
// into its sum, so every build gives the same evaluation to the last bit.
//
// Dual-view family (the second half): 16-bit accumulator lanes, 32 with
// AVX-512BW, 16 with AVX2, 8 with SSE2; the output layer multiplies them into
// 32-bit sums that are widened to 64 bits. Without SSE2 there are none
// (SHORT_LANES 0) and the inference runs its plain loops.
//
// Included by the inference only.
#pragma once
#include <cstdint>

#if defined(__AVX512F__) || defined(__AVX2__) || defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__AVX512F__) && defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns falsely about the placeholder operand inside its own AVX-512
// extract helpers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace nn_lanes {

#if defined(__AVX512F__)
using VecF = __m512;
using VecI = __m512i;
constexpr int LANES = 16;
inline VecF v_load(const float* p) { return _mm512_loadu_ps(p); }
inline void v_store(float* p, VecF x) { _mm512_storeu_ps(p, x); }
inline VecF v_set(float x) { return _mm512_set1_ps(x); }
inline VecF v_zero() { return _mm512_setzero_ps(); }
inline VecF v_add(VecF a, VecF b) { return _mm512_add_ps(a, b); }
inline VecF v_mul(VecF a, VecF b) { return _mm512_mul_ps(a, b); }
inline VecF v_max(VecF a, VecF b) { return _mm512_max_ps(a, b); }
// Not fused: a product rounded before the sum, as every other build has it.
inline VecF v_madd(VecF a, VecF b, VecF c) { return _mm512_add_ps(_mm512_mul_ps(a, b), c); }
inline float v_sum(VecF x) {
    const __m256 lo = _mm512_castps512_ps256(x);
    const __m256 hi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1));
    const __m256 h = _mm256_add_ps(lo, hi);
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
    q = _mm_add_ps(q, _mm_movehl_ps(q, q));
    q = _mm_add_ss(q, _mm_shuffle_ps(q, q, 1));
    return _mm_cvtss_f32(q);
}
inline VecI i_load(const int32_t* p) { return _mm512_loadu_si512(p); }
inline void i_store(int32_t* p, VecI x) { _mm512_storeu_si512(p, x); }
inline VecI i_set(int32_t x) { return _mm512_set1_epi32(x); }
inline VecI i_add(VecI a, VecI b) { return _mm512_add_epi32(a, b); }
inline VecI i_sub(VecI a, VecI b) { return _mm512_sub_epi32(a, b); }
// LANES 16-bit weights, each widened to its 32-bit lane.
inline VecI i_widen(const int16_t* p) { return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline VecF i_to_float(VecI x) { return _mm512_cvtepi32_ps(x); }
// The leaky rectifier of x times a unit in one multiplication: the unit for
// x >= 0, neg (the unit times the slope, a power of two) below.
inline VecF i_leaky_scaled(VecI x, VecF unit, VecF neg, VecF) {
    const __mmask16 below = _mm512_cmplt_epi32_mask(x, _mm512_setzero_si512());
    return _mm512_mul_ps(_mm512_cvtepi32_ps(x), _mm512_mask_blend_ps(below, unit, neg));
}
#if defined(__AVX512BW__)
// 32 16-bit sums, widening to two 32-bit vectors.
using VecW = __m512i;
constexpr int WIDE_PER_W = 2;
inline VecW w_zero() { return _mm512_setzero_si512(); }
inline VecW w_load(const int16_t* p) { return _mm512_loadu_si512(p); }
inline VecW w_add(VecW a, const int16_t* p) { return _mm512_add_epi16(a, _mm512_loadu_si512(p)); }
inline VecW w_sub(VecW a, const int16_t* p) { return _mm512_sub_epi16(a, _mm512_loadu_si512(p)); }
inline void w_widen_add(VecW d, VecI* x) {
    x[0] = _mm512_add_epi32(x[0], _mm512_cvtepi16_epi32(_mm512_castsi512_si256(d)));
    x[1] = _mm512_add_epi32(x[1], _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(d, 1)));
}
inline void w_widen_sub(VecW d, VecI* x) {
    x[0] = _mm512_sub_epi32(x[0], _mm512_cvtepi16_epi32(_mm512_castsi512_si256(d)));
    x[1] = _mm512_sub_epi32(x[1], _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(d, 1)));
}
#else
// 16-bit sums in 256-bit vectors, each widening to one 32-bit vector.
using VecW = __m256i;
constexpr int WIDE_PER_W = 1;
inline VecW w_zero() { return _mm256_setzero_si256(); }
inline VecW w_load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline VecW w_add(VecW a, const int16_t* p) { return _mm256_add_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline VecW w_sub(VecW a, const int16_t* p) { return _mm256_sub_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline void w_widen_add(VecW d, VecI* x) { x[0] = _mm512_add_epi32(x[0], _mm512_cvtepi16_epi32(d)); }
inline void w_widen_sub(VecW d, VecI* x) { x[0] = _mm512_sub_epi32(x[0], _mm512_cvtepi16_epi32(d)); }
#endif
#elif defined(__AVX2__)
using VecF = __m256;
using VecI = __m256i;
constexpr int LANES = 8;
inline VecF v_load(const float* p) { return _mm256_loadu_ps(p); }
inline void v_store(float* p, VecF x) { _mm256_storeu_ps(p, x); }
inline VecF v_set(float x) { return _mm256_set1_ps(x); }
inline VecF v_zero() { return _mm256_setzero_ps(); }
inline VecF v_add(VecF a, VecF b) { return _mm256_add_ps(a, b); }
inline VecF v_mul(VecF a, VecF b) { return _mm256_mul_ps(a, b); }
inline VecF v_max(VecF a, VecF b) { return _mm256_max_ps(a, b); }
inline VecF v_madd(VecF a, VecF b, VecF c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }
inline float v_sum(VecF x) {
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
    q = _mm_add_ps(q, _mm_movehl_ps(q, q));
    q = _mm_add_ss(q, _mm_shuffle_ps(q, q, 1));
    return _mm_cvtss_f32(q);
}
inline VecI i_load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void i_store(int32_t* p, VecI x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
inline VecI i_set(int32_t x) { return _mm256_set1_epi32(x); }
inline VecI i_add(VecI a, VecI b) { return _mm256_add_epi32(a, b); }
inline VecI i_sub(VecI a, VecI b) { return _mm256_sub_epi32(a, b); }
inline VecI i_widen(const int16_t* p) { return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline VecF i_to_float(VecI x) { return _mm256_cvtepi32_ps(x); }
// The blend reads the sign bit of x.
inline VecF i_leaky_scaled(VecI x, VecF unit, VecF neg, VecF) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(x), _mm256_blendv_ps(unit, neg, _mm256_castsi256_ps(x)));
}
// 16 16-bit sums, widening to two 32-bit vectors.
using VecW = __m256i;
constexpr int WIDE_PER_W = 2;
inline VecW w_zero() { return _mm256_setzero_si256(); }
inline VecW w_load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline VecW w_add(VecW a, const int16_t* p) { return _mm256_add_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline VecW w_sub(VecW a, const int16_t* p) { return _mm256_sub_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline void w_widen_add(VecW d, VecI* x) {
    x[0] = _mm256_add_epi32(x[0], _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d)));
    x[1] = _mm256_add_epi32(x[1], _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1)));
}
inline void w_widen_sub(VecW d, VecI* x) {
    x[0] = _mm256_sub_epi32(x[0], _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d)));
    x[1] = _mm256_sub_epi32(x[1], _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1)));
}
#elif defined(__SSE2__)
using VecF = __m128;
using VecI = __m128i;
constexpr int LANES = 4;
inline VecF v_load(const float* p) { return _mm_loadu_ps(p); }
inline void v_store(float* p, VecF x) { _mm_storeu_ps(p, x); }
inline VecF v_set(float x) { return _mm_set1_ps(x); }
inline VecF v_zero() { return _mm_setzero_ps(); }
inline VecF v_add(VecF a, VecF b) { return _mm_add_ps(a, b); }
inline VecF v_mul(VecF a, VecF b) { return _mm_mul_ps(a, b); }
inline VecF v_max(VecF a, VecF b) { return _mm_max_ps(a, b); }
inline VecF v_madd(VecF a, VecF b, VecF c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline float v_sum(VecF x) {
    x = _mm_add_ps(x, _mm_movehl_ps(x, x));
    x = _mm_add_ss(x, _mm_shuffle_ps(x, x, 1));
    return _mm_cvtss_f32(x);
}
inline VecI i_load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void i_store(int32_t* p, VecI x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
inline VecI i_set(int32_t x) { return _mm_set1_epi32(x); }
inline VecI i_add(VecI a, VecI b) { return _mm_add_epi32(a, b); }
inline VecI i_sub(VecI a, VecI b) { return _mm_sub_epi32(a, b); }
// SSE2 has no sign extension: put each weight in the upper half of its lane
// and shift it down arithmetically.
inline VecI i_widen(const int16_t* p) {
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
}
inline VecF i_to_float(VecI x) { return _mm_cvtepi32_ps(x); }
// Without a blend the slope is applied to the scaled value: for a slope below
// 1, max(f, f * slope) is the leaky rectifier.
inline VecF i_leaky_scaled(VecI x, VecF unit, VecF, VecF slope) {
    const VecF f = _mm_mul_ps(_mm_cvtepi32_ps(x), unit);
    return _mm_max_ps(f, _mm_mul_ps(f, slope));
}
// 8 16-bit sums, widening to two 32-bit vectors.
using VecW = __m128i;
constexpr int WIDE_PER_W = 2;
inline VecW w_zero() { return _mm_setzero_si128(); }
inline VecW w_load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline VecW w_add(VecW a, const int16_t* p) { return _mm_add_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline VecW w_sub(VecW a, const int16_t* p) { return _mm_sub_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline void w_widen_add(VecW d, VecI* x) {
    x[0] = _mm_add_epi32(x[0], _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
    x[1] = _mm_add_epi32(x[1], _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
}
inline void w_widen_sub(VecW d, VecI* x) {
    x[0] = _mm_sub_epi32(x[0], _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
    x[1] = _mm_sub_epi32(x[1], _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
}
#else
using VecF = float;
using VecI = int32_t;
constexpr int LANES = 1;
inline VecF v_load(const float* p) { return *p; }
inline void v_store(float* p, VecF x) { *p = x; }
inline VecF v_set(float x) { return x; }
inline VecF v_zero() { return 0.0f; }
inline VecF v_add(VecF a, VecF b) { return a + b; }
inline VecF v_mul(VecF a, VecF b) { return a * b; }
inline VecF v_max(VecF a, VecF b) { return a > b ? a : b; }
inline VecF v_madd(VecF a, VecF b, VecF c) { return a * b + c; }
inline float v_sum(VecF x) { return x; }
inline VecI i_load(const int32_t* p) { return *p; }
inline void i_store(int32_t* p, VecI x) { *p = x; }
inline VecI i_set(int32_t x) { return x; }
inline VecI i_add(VecI a, VecI b) { return a + b; }
inline VecI i_sub(VecI a, VecI b) { return a - b; }
inline VecI i_widen(const int16_t* p) { return *p; }
inline VecF i_to_float(VecI x) { return float(x); }
// As with SSE2: a choice of the unit by the sign would be a branch per neuron.
inline VecF i_leaky_scaled(VecI x, VecF unit, VecF, VecF slope) { return v_max(float(x) * unit, float(x) * unit * slope); }
// One 16-bit sum, wrapping like the vector lanes.
using VecW = int16_t;
constexpr int WIDE_PER_W = 1;
inline VecW w_zero() { return 0; }
inline VecW w_load(const int16_t* p) { return *p; }
inline VecW w_add(VecW a, const int16_t* p) { return int16_t(uint16_t(a) + uint16_t(*p)); }
inline VecW w_sub(VecW a, const int16_t* p) { return int16_t(uint16_t(a) - uint16_t(*p)); }
inline void w_widen_add(VecW d, VecI* x) { x[0] += d; }
inline void w_widen_sub(VecW d, VecI* x) { x[0] -= d; }
#endif

// ---------------------------------------------------------------------------
// 16-bit lanes of the dual-view family.
//
// VecS: 16-bit values (accumulators, weights); s_* wrap like the integers
// they stand for. VecD: 32-bit sums of products. VecQ: 64-bit totals, two
// per VecD (q_add_widened adds a VecD's lanes into a pair).

#if defined(__AVX512BW__)
using VecS = __m512i;
using VecD = __m512i;
using VecQ = __m512i;
constexpr int SHORT_LANES = 32;
inline VecS s_load(const int16_t* p) { return _mm512_loadu_si512(p); }
inline void s_store(int16_t* p, VecS x) { _mm512_storeu_si512(p, x); }
inline VecS s_set(int16_t x) { return _mm512_set1_epi16(x); }
inline VecS s_add(VecS a, VecS b) { return _mm512_add_epi16(a, b); }
inline VecS s_sub(VecS a, VecS b) { return _mm512_sub_epi16(a, b); }
inline VecS s_clamp(VecS x, VecS lo, VecS hi) { return _mm512_min_epi16(_mm512_max_epi16(x, lo), hi); }
inline VecS s_mul_low(VecS a, VecS b) { return _mm512_mullo_epi16(a, b); }
inline VecD d_zero() { return _mm512_setzero_si512(); }
// sum + a0 * b0 + a1 * b1 per 32-bit lane (pairs of 16-bit lanes).
#if defined(__AVX512VNNI__)
inline VecD d_madd_add(VecD sum, VecS a, VecS b) { return _mm512_dpwssd_epi32(sum, a, b); }
#else
inline VecD d_madd_add(VecD sum, VecS a, VecS b) { return _mm512_add_epi32(sum, _mm512_madd_epi16(a, b)); }
#endif
inline VecQ q_zero() { return _mm512_setzero_si512(); }
inline void q_add_widened(VecQ* q, VecD d) {
    q[0] = _mm512_add_epi64(q[0], _mm512_cvtepi32_epi64(_mm512_castsi512_si256(d)));
    q[1] = _mm512_add_epi64(q[1], _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(d, 1)));
}
inline int64_t q_sum(const VecQ* q) { return _mm512_reduce_add_epi64(_mm512_add_epi64(q[0], q[1])); }
#elif defined(__AVX2__)
using VecS = __m256i;
using VecD = __m256i;
using VecQ = __m256i;
constexpr int SHORT_LANES = 16;
inline VecS s_load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void s_store(int16_t* p, VecS x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
inline VecS s_set(int16_t x) { return _mm256_set1_epi16(x); }
inline VecS s_add(VecS a, VecS b) { return _mm256_add_epi16(a, b); }
inline VecS s_sub(VecS a, VecS b) { return _mm256_sub_epi16(a, b); }
inline VecS s_clamp(VecS x, VecS lo, VecS hi) { return _mm256_min_epi16(_mm256_max_epi16(x, lo), hi); }
inline VecS s_mul_low(VecS a, VecS b) { return _mm256_mullo_epi16(a, b); }
inline VecD d_zero() { return _mm256_setzero_si256(); }
inline VecD d_madd_add(VecD sum, VecS a, VecS b) { return _mm256_add_epi32(sum, _mm256_madd_epi16(a, b)); }
inline VecQ q_zero() { return _mm256_setzero_si256(); }
inline void q_add_widened(VecQ* q, VecD d) {
    q[0] = _mm256_add_epi64(q[0], _mm256_cvtepi32_epi64(_mm256_castsi256_si128(d)));
    q[1] = _mm256_add_epi64(q[1], _mm256_cvtepi32_epi64(_mm256_extracti128_si256(d, 1)));
}
inline int64_t q_sum(const VecQ* q) {
    const __m256i t = _mm256_add_epi64(q[0], q[1]);
    const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    return _mm_cvtsi128_si64(h) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(h, h));
}
#elif defined(__SSE2__)
using VecS = __m128i;
using VecD = __m128i;
using VecQ = __m128i;
constexpr int SHORT_LANES = 8;
inline VecS s_load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void s_store(int16_t* p, VecS x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
inline VecS s_set(int16_t x) { return _mm_set1_epi16(x); }
inline VecS s_add(VecS a, VecS b) { return _mm_add_epi16(a, b); }
inline VecS s_sub(VecS a, VecS b) { return _mm_sub_epi16(a, b); }
inline VecS s_clamp(VecS x, VecS lo, VecS hi) { return _mm_min_epi16(_mm_max_epi16(x, lo), hi); }
inline VecS s_mul_low(VecS a, VecS b) { return _mm_mullo_epi16(a, b); }
inline VecD d_zero() { return _mm_setzero_si128(); }
inline VecD d_madd_add(VecD sum, VecS a, VecS b) { return _mm_add_epi32(sum, _mm_madd_epi16(a, b)); }
inline VecQ q_zero() { return _mm_setzero_si128(); }
// SSE2 has no sign extension to 64 bits: pair each value with its sign word.
inline void q_add_widened(VecQ* q, VecD d) {
    const __m128i sign = _mm_srai_epi32(d, 31);
    q[0] = _mm_add_epi64(q[0], _mm_unpacklo_epi32(d, sign));
    q[1] = _mm_add_epi64(q[1], _mm_unpackhi_epi32(d, sign));
}
inline int64_t q_sum(const VecQ* q) {
    const __m128i t = _mm_add_epi64(q[0], q[1]);
    return _mm_cvtsi128_si64(t) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(t, t));
}
#else
constexpr int SHORT_LANES = 0;
#endif

}  // namespace nn_lanes
