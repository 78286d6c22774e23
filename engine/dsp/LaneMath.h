#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#define VELMORA_LANES_AVX2 1
#define VELMORA_LANES_SSE 0
#elif defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_LANES_AVX2 0
#define VELMORA_LANES_SSE 1
#else
#define VELMORA_LANES_AVX2 0
#define VELMORA_LANES_SSE 0
#endif

/**
    Eight float lanes and the few functions the band dynamics need on them,
    with exp and log as polynomial approximations.

    Loads and stores take any alignment. Add, subtract, multiply, divide,
    square root, min and max are the IEEE single-precision operations per
    lane, so a lane computes what scalar code computes for the same
    expression. exp, log and tanh are range reduction plus polynomials; their
    worst errors against std::exp, std::log and std::tanh are checked by the
    tests.

    A source compiled for AVX2 gets one 256-bit register per value, others
    two 128-bit ones; each lives in its own inline namespace, so both can be
    linked into one program. Neither uses fused multiply-add, so the two
    compute the same bits.
*/
namespace velmora::dsp::lanes
{
#if VELMORA_LANES_AVX2
inline namespace avx2
{
#elif VELMORA_LANES_SSE
inline namespace sse
{
#else
inline namespace portable
{
#endif
constexpr int width = 8;

#if VELMORA_LANES_AVX2
struct F8
{
    __m256 v;
};
struct M8
{
    __m256 v;
};
struct I8
{
    __m256i v;
};

inline F8 splat (float x) noexcept { return { _mm256_set1_ps (x) }; }
inline F8 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
inline void store (float* p, F8 a) noexcept { _mm256_storeu_ps (p, a.v); }
inline M8 loadMask (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
inline F8 operator+ (F8 a, F8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
inline F8 operator- (F8 a, F8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
inline F8 operator* (F8 a, F8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
inline F8 operator/ (F8 a, F8 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
inline F8 operator- (F8 a) noexcept { return splat (0.0f) - a; }
inline F8 min (F8 a, F8 b) noexcept { return { _mm256_min_ps (b.v, a.v) }; }
inline F8 max (F8 a, F8 b) noexcept { return { _mm256_max_ps (b.v, a.v) }; }
inline F8 sqrt (F8 a) noexcept { return { _mm256_sqrt_ps (a.v) }; }
inline F8 abs (F8 a) noexcept { return { _mm256_and_ps (a.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))) }; }
inline M8 operator< (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
inline M8 operator> (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ) }; }
inline M8 operator&& (M8 a, M8 b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }
inline F8 select (M8 m, F8 a, F8 b) noexcept { return { _mm256_blendv_ps (b.v, a.v, m.v) }; }
inline I8 truncate (F8 a) noexcept { return { _mm256_cvttps_epi32 (a.v) }; }
inline F8 toFloat (I8 a) noexcept { return { _mm256_cvtepi32_ps (a.v) }; }
inline I8 bitsOf (F8 a) noexcept { return { _mm256_castps_si256 (a.v) }; }
inline F8 floatOf (I8 a) noexcept { return { _mm256_castsi256_ps (a.v) }; }
inline I8 operator+ (I8 a, I8 b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
inline I8 operator- (I8 a, I8 b) noexcept { return { _mm256_sub_epi32 (a.v, b.v) }; }
inline I8 operator& (I8 a, I8 b) noexcept { return { _mm256_and_si256 (a.v, b.v) }; }
inline I8 operator| (I8 a, I8 b) noexcept { return { _mm256_or_si256 (a.v, b.v) }; }
inline I8 splatInt (int x) noexcept { return { _mm256_set1_epi32 (x) }; }
template <int bits>
inline I8 shiftLeft (I8 a) noexcept { return { _mm256_slli_epi32 (a.v, bits) }; }
template <int bits>
inline I8 shiftRight (I8 a) noexcept { return { _mm256_srai_epi32 (a.v, bits) }; }
#elif VELMORA_LANES_SSE
struct F8
{
    __m128 lo, hi;
};

/** A mask: every bit of a lane set (true) or clear (false). */
struct M8
{
    __m128 lo, hi;
};

struct I8
{
    __m128i lo, hi;
};

inline F8 splat (float x) noexcept { return { _mm_set1_ps (x), _mm_set1_ps (x) }; }
inline F8 load (const float* p) noexcept { return { _mm_loadu_ps (p), _mm_loadu_ps (p + 4) }; }
inline void store (float* p, F8 a) noexcept
{
    _mm_storeu_ps (p, a.lo);
    _mm_storeu_ps (p + 4, a.hi);
}
inline M8 loadMask (const float* p) noexcept { return { _mm_loadu_ps (p), _mm_loadu_ps (p + 4) }; }

inline F8 operator+ (F8 a, F8 b) noexcept { return { _mm_add_ps (a.lo, b.lo), _mm_add_ps (a.hi, b.hi) }; }
inline F8 operator- (F8 a, F8 b) noexcept { return { _mm_sub_ps (a.lo, b.lo), _mm_sub_ps (a.hi, b.hi) }; }
inline F8 operator* (F8 a, F8 b) noexcept { return { _mm_mul_ps (a.lo, b.lo), _mm_mul_ps (a.hi, b.hi) }; }
inline F8 operator/ (F8 a, F8 b) noexcept { return { _mm_div_ps (a.lo, b.lo), _mm_div_ps (a.hi, b.hi) }; }
inline F8 operator- (F8 a) noexcept { return splat (0.0f) - a; }

/** std::min (a, b) and std::max (a, b) per lane: b when they are unordered. */
inline F8 min (F8 a, F8 b) noexcept { return { _mm_min_ps (b.lo, a.lo), _mm_min_ps (b.hi, a.hi) }; }
inline F8 max (F8 a, F8 b) noexcept { return { _mm_max_ps (b.lo, a.lo), _mm_max_ps (b.hi, a.hi) }; }
inline F8 sqrt (F8 a) noexcept { return { _mm_sqrt_ps (a.lo), _mm_sqrt_ps (a.hi) }; }
inline F8 abs (F8 a) noexcept
{
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    return { _mm_and_ps (a.lo, magnitude), _mm_and_ps (a.hi, magnitude) };
}

inline M8 operator< (F8 a, F8 b) noexcept { return { _mm_cmplt_ps (a.lo, b.lo), _mm_cmplt_ps (a.hi, b.hi) }; }
inline M8 operator> (F8 a, F8 b) noexcept { return { _mm_cmpgt_ps (a.lo, b.lo), _mm_cmpgt_ps (a.hi, b.hi) }; }
inline M8 operator&& (M8 a, M8 b) noexcept { return { _mm_and_ps (a.lo, b.lo), _mm_and_ps (a.hi, b.hi) }; }

/** a where the mask is set, else b. */
inline F8 select (M8 m, F8 a, F8 b) noexcept
{
    return { _mm_or_ps (_mm_and_ps (m.lo, a.lo), _mm_andnot_ps (m.lo, b.lo)), _mm_or_ps (_mm_and_ps (m.hi, a.hi), _mm_andnot_ps (m.hi, b.hi)) };
}

/** Lane by lane float to int, rounding toward zero, and back. */
inline I8 truncate (F8 a) noexcept { return { _mm_cvttps_epi32 (a.lo), _mm_cvttps_epi32 (a.hi) }; }
inline F8 toFloat (I8 a) noexcept { return { _mm_cvtepi32_ps (a.lo), _mm_cvtepi32_ps (a.hi) }; }
inline I8 bitsOf (F8 a) noexcept { return { _mm_castps_si128 (a.lo), _mm_castps_si128 (a.hi) }; }
inline F8 floatOf (I8 a) noexcept { return { _mm_castsi128_ps (a.lo), _mm_castsi128_ps (a.hi) }; }
inline I8 operator+ (I8 a, I8 b) noexcept { return { _mm_add_epi32 (a.lo, b.lo), _mm_add_epi32 (a.hi, b.hi) }; }
inline I8 operator- (I8 a, I8 b) noexcept { return { _mm_sub_epi32 (a.lo, b.lo), _mm_sub_epi32 (a.hi, b.hi) }; }
inline I8 operator& (I8 a, I8 b) noexcept { return { _mm_and_si128 (a.lo, b.lo), _mm_and_si128 (a.hi, b.hi) }; }
inline I8 operator| (I8 a, I8 b) noexcept { return { _mm_or_si128 (a.lo, b.lo), _mm_or_si128 (a.hi, b.hi) }; }
inline I8 splatInt (int x) noexcept { return { _mm_set1_epi32 (x), _mm_set1_epi32 (x) }; }
template <int bits>
inline I8 shiftLeft (I8 a) noexcept { return { _mm_slli_epi32 (a.lo, bits), _mm_slli_epi32 (a.hi, bits) }; }
template <int bits>
inline I8 shiftRight (I8 a) noexcept { return { _mm_srai_epi32 (a.lo, bits), _mm_srai_epi32 (a.hi, bits) }; }
#else
struct F8
{
    float v[width];
};
struct M8
{
    bool v[width];
};
struct I8
{
    std::int32_t v[width];
};

#define VELMORA_LANEWISE(type, expr)      \
    type r;                              \
    for (int i = 0; i < width; ++i)      \
        r.v[i] = (expr);                 \
    return r

inline F8 splat (float x) noexcept { VELMORA_LANEWISE (F8, x); }
inline F8 load (const float* p) noexcept { VELMORA_LANEWISE (F8, p[i]); }
inline void store (float* p, F8 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline M8 loadMask (const float* p) noexcept
{
    M8 r;
    for (int i = 0; i < width; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, p + i, sizeof (bits));
        r.v[i] = bits != 0;
    }
    return r;
}
inline F8 operator+ (F8 a, F8 b) noexcept { VELMORA_LANEWISE (F8, a.v[i] + b.v[i]); }
inline F8 operator- (F8 a, F8 b) noexcept { VELMORA_LANEWISE (F8, a.v[i] - b.v[i]); }
inline F8 operator* (F8 a, F8 b) noexcept { VELMORA_LANEWISE (F8, a.v[i] * b.v[i]); }
inline F8 operator/ (F8 a, F8 b) noexcept { VELMORA_LANEWISE (F8, a.v[i] / b.v[i]); }
inline F8 operator- (F8 a) noexcept { VELMORA_LANEWISE (F8, 0.0f - a.v[i]); }
inline F8 min (F8 a, F8 b) noexcept { VELMORA_LANEWISE (F8, b.v[i] < a.v[i] ? b.v[i] : a.v[i]); }
inline F8 max (F8 a, F8 b) noexcept { VELMORA_LANEWISE (F8, a.v[i] < b.v[i] ? b.v[i] : a.v[i]); }
inline F8 sqrt (F8 a) noexcept { VELMORA_LANEWISE (F8, __builtin_sqrtf (a.v[i])); }
inline F8 abs (F8 a) noexcept { VELMORA_LANEWISE (F8, __builtin_fabsf (a.v[i])); }
inline M8 operator< (F8 a, F8 b) noexcept { VELMORA_LANEWISE (M8, a.v[i] < b.v[i]); }
inline M8 operator> (F8 a, F8 b) noexcept { VELMORA_LANEWISE (M8, a.v[i] > b.v[i]); }
inline M8 operator&& (M8 a, M8 b) noexcept { VELMORA_LANEWISE (M8, a.v[i] && b.v[i]); }
inline F8 select (M8 m, F8 a, F8 b) noexcept { VELMORA_LANEWISE (F8, m.v[i] ? a.v[i] : b.v[i]); }
inline I8 truncate (F8 a) noexcept { VELMORA_LANEWISE (I8, (std::int32_t) a.v[i]); }
inline F8 toFloat (I8 a) noexcept { VELMORA_LANEWISE (F8, (float) a.v[i]); }
inline I8 bitsOf (F8 a) noexcept
{
    I8 r;
    std::memcpy (r.v, a.v, sizeof (r.v));
    return r;
}
inline F8 floatOf (I8 a) noexcept
{
    F8 r;
    std::memcpy (r.v, a.v, sizeof (r.v));
    return r;
}
inline I8 operator+ (I8 a, I8 b) noexcept { VELMORA_LANEWISE (I8, a.v[i] + b.v[i]); }
inline I8 operator- (I8 a, I8 b) noexcept { VELMORA_LANEWISE (I8, a.v[i] - b.v[i]); }
inline I8 operator& (I8 a, I8 b) noexcept { VELMORA_LANEWISE (I8, a.v[i] & b.v[i]); }
inline I8 operator| (I8 a, I8 b) noexcept { VELMORA_LANEWISE (I8, a.v[i] | b.v[i]); }
inline I8 splatInt (int x) noexcept { VELMORA_LANEWISE (I8, x); }
template <int bits>
inline I8 shiftLeft (I8 a) noexcept { VELMORA_LANEWISE (I8, (std::int32_t) ((std::uint32_t) a.v[i] << bits)); }
template <int bits>
inline I8 shiftRight (I8 a) noexcept { VELMORA_LANEWISE (I8, a.v[i] >> bits); }
#undef VELMORA_LANEWISE
#endif

/** The largest integer not above x, as a float (for |x| below 2^31). */
inline F8 floor (F8 x) noexcept
{
    const auto t = toFloat (truncate (x));
    return select (x < t, t - splat (1.0f), t);
}

/** e^x for n values at once, step by step in lockstep so their chains
    overlap. Worst relative error against std::exp about 1.2e-7 for x in
    -87 .. 88 (checked by the tests); below that 0, above it huge. */
template <std::size_t n>
inline void exp (F8 (&x)[n]) noexcept
{
    F8 r[n], p[n], k[n];

    // x = k ln 2 + r, with |r| <= ln 2 / 2; ln 2 in two parts keeps r exact.
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto clamped = min (max (x[i], splat (-87.33654f)), splat (88.37626f));
        k[i] = floor (clamped * splat (1.44269504088896341f) + splat (0.5f));
        r[i] = clamped - k[i] * splat (0.693359375f);
        r[i] = r[i] - k[i] * splat (-2.12194440e-4f);
        p[i] = splat (1.9875691500e-4f);
    }

    const float c[] = { 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f };
    for (const auto coefficient : c)
        for (std::size_t i = 0; i < n; ++i)
            p[i] = p[i] * r[i] + splat (coefficient);

    for (std::size_t i = 0; i < n; ++i)
    {
        p[i] = p[i] * (r[i] * r[i]) + r[i] + splat (1.0f);

        // 2^k through the exponent bits; k + 127 stays in 1 .. 254 after the clamp.
        x[i] = p[i] * floatOf (shiftLeft<23> (truncate (k[i]) + splatInt (127)));
    }
}

inline F8 exp (F8 x) noexcept
{
    F8 v[1] = { x };
    exp (v);
    return v[0];
}

/** The natural logarithm of n positive normal values at once, in lockstep.
    Worst absolute error against std::log about 5e-7 for x in 1e-6 .. 1e6,
    relative about 8e-8 (checked by the tests). */
template <std::size_t n>
inline void log (F8 (&x)[n]) noexcept
{
    F8 e[n], t[n], p[n];

    for (std::size_t i = 0; i < n; ++i)
    {
        // x = m 2^e with m in [0.5, 1).
        const auto bits = bitsOf (max (x[i], splat (1.17549435e-38f)));
        const auto m = floatOf ((bits & splatInt (0x007fffff)) | splatInt (0x3f000000));
        e[i] = toFloat (shiftRight<23> (bits) - splatInt (126));

        // Move m to [sqrt (1/2), sqrt (2)) and take t = m - 1.
        const auto small = m < splat (0.707106781186547524f);
        e[i] = select (small, e[i] - splat (1.0f), e[i]);
        t[i] = select (small, m + m, m) - splat (1.0f);
        p[i] = splat (7.0376836292e-2f);
    }

    const float c[] = { -1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                        -1.6668057665e-1f, 2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f };
    for (const auto coefficient : c)
        for (std::size_t i = 0; i < n; ++i)
            p[i] = p[i] * t[i] + splat (coefficient);

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto t2 = t[i] * t[i];
        auto y = p[i] * t[i] * t2;
        y = y + e[i] * splat (-2.12194440e-4f);
        y = y - t2 * splat (0.5f);
        x[i] = t[i] + y + e[i] * splat (0.693359375f);
    }
}

inline F8 log (F8 x) noexcept
{
    F8 v[1] = { x };
    log (v);
    return v[0];
}

/** e^x for |x| up to 80 in the first six lanes of n values, computed in
    double precision (worst relative error about 1.1e-12) and rounded once to
    float, so it gives what a correctly rounded exp gives except within a
    hair of a rounding midpoint. For a value that feeds a recursion, where a
    one-unit difference held for many samples would add up. Lanes 6 and 7
    come out unspecified: they are not computed, which saves a quarter of
    the work. */
template <std::size_t n>
inline void expRoundedSix (F8 (&x)[n]) noexcept
{
    // x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two parts keeps r exact
    // enough); e^r by a polynomial of degree 8 fitted on that range.
    [[maybe_unused]] static constexpr double poly[] = { 2.4876164022625967e-05, 1.9915866926782682e-04, 1.3888821677630362e-03,
                                                        8.3332660979496140e-03, 4.1666666890957000e-02, 1.6666666891045775e-01,
                                                        4.9999999999797934e-01, 9.9999999997978520e-01, 1.0 };
#if VELMORA_LANES_AVX2 || VELMORA_LANES_SSE
#if VELMORA_LANES_AVX2
    using D = __m256d;
    using K = __m128i;
    const auto set = [] (double c) { return _mm256_set1_pd (c); };
    const auto add = [] (D a, D b) { return _mm256_add_pd (a, b); };
    const auto sub = [] (D a, D b) { return _mm256_sub_pd (a, b); };
    const auto mul = [] (D a, D b) { return _mm256_mul_pd (a, b); };
    const auto clamp = [] (D a) { return _mm256_min_pd (_mm256_max_pd (a, _mm256_set1_pd (-80.0)), _mm256_set1_pd (80.0)); };
    const auto roundToInt = [] (D a) { return _mm256_cvtpd_epi32 (a); };
    const auto toDouble = [] (K k) { return _mm256_cvtepi32_pd (k); };
    const auto powerOfTwo = [] (K k) { return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm_add_epi32 (k, _mm_set1_epi32 (1023))), 52)); };

    // Lanes 0-3 of each value, then lanes 4-5 of two values together.
    constexpr std::size_t m = n + (n + 1) / 2;
    D v[m];
    for (std::size_t q = 0; q < n; ++q)
        v[q] = _mm256_cvtps_pd (_mm256_castps256_ps128 (x[q].v));
    for (std::size_t q = 0; q < n; q += 2)
        v[n + q / 2] = _mm256_cvtps_pd (_mm_movelh_ps (_mm256_extractf128_ps (x[q].v, 1), _mm256_extractf128_ps (x[q + 1 < n ? q + 1 : q].v, 1)));
#else
    using D = __m128d;
    using K = __m128i;
    const auto set = [] (double c) { return _mm_set1_pd (c); };
    const auto add = [] (D a, D b) { return _mm_add_pd (a, b); };
    const auto sub = [] (D a, D b) { return _mm_sub_pd (a, b); };
    const auto mul = [] (D a, D b) { return _mm_mul_pd (a, b); };
    const auto clamp = [] (D a) { return _mm_min_pd (_mm_max_pd (a, _mm_set1_pd (-80.0)), _mm_set1_pd (80.0)); };
    const auto roundToInt = [] (D a) { return _mm_cvtpd_epi32 (a); };
    const auto toDouble = [] (K k) { return _mm_cvtepi32_pd (k); };
    const auto powerOfTwo = [] (K k) { return _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (1023)), _mm_setzero_si128()), 52)); };

    // Lanes 0-1, 2-3 and 4-5 of each value.
    constexpr std::size_t m = 3 * n;
    D v[m];
    for (std::size_t q = 0; q < n; ++q)
    {
        v[3 * q] = _mm_cvtps_pd (x[q].lo);
        v[3 * q + 1] = _mm_cvtps_pd (_mm_movehl_ps (x[q].lo, x[q].lo));
        v[3 * q + 2] = _mm_cvtps_pd (x[q].hi);
    }
#endif

    D r[m], p[m];
    K k[m];
    for (std::size_t i = 0; i < m; ++i)
    {
        const auto a = clamp (v[i]);
        k[i] = roundToInt (mul (a, set (1.4426950408889634)));
        const auto kd = toDouble (k[i]);
        r[i] = sub (a, mul (kd, set (6.93147180369123816490e-01)));
        r[i] = sub (r[i], mul (kd, set (1.90821492927058770002e-10)));
        p[i] = set (poly[0]);
    }

    for (std::size_t c = 1; c < sizeof (poly) / sizeof (poly[0]); ++c)
        for (std::size_t i = 0; i < m; ++i)
            p[i] = add (mul (p[i], r[i]), set (poly[c]));

    for (std::size_t i = 0; i < m; ++i)
        v[i] = mul (p[i], powerOfTwo (k[i]));

#if VELMORA_LANES_AVX2
    for (std::size_t q = 0; q < n; q += 2)
    {
        const auto high = _mm256_cvtpd_ps (v[n + q / 2]);
        x[q].v = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (v[q])), high, 1);
        if (q + 1 < n)
            x[q + 1].v = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (v[q + 1])), _mm_movehl_ps (high, high), 1);
    }
#else
    for (std::size_t q = 0; q < n; ++q)
    {
        x[q].lo = _mm_movelh_ps (_mm_cvtpd_ps (v[3 * q]), _mm_cvtpd_ps (v[3 * q + 1]));
        x[q].hi = _mm_cvtpd_ps (v[3 * q + 2]);
    }
#endif
#else
    for (std::size_t q = 0; q < n; ++q)
        for (int i = 0; i < 6; ++i)
            x[q].v[i] = (float) __builtin_exp ((double) x[q].v[i]);
#endif
}

/** tanh x for x >= 0: its series below 1/4, else through exp. Worst relative
    error against std::tanh about 3e-7 (checked by the tests). */
inline F8 tanhNonNegative (F8 x) noexcept
{
    const auto x2 = x * x;
    auto series = splat (62.0f / 2835.0f);
    series = series * x2 + splat (-17.0f / 315.0f);
    series = series * x2 + splat (2.0f / 15.0f);
    series = series * x2 + splat (-1.0f / 3.0f);
    series = series * x2 * x + x;

    const auto q = exp (splat (-2.0f) * x);
    const auto viaExp = (splat (1.0f) - q) / (splat (1.0f) + q);
    return select (x < splat (0.25f), series, viaExp);
}
} // namespace avx2, sse or portable
} // namespace velmora::dsp::lanes
