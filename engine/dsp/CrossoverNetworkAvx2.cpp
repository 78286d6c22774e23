// The crossover's per-sample pass for AVX2 (see the build file); the network
// calls it only on a CPU that has AVX2. Each lane runs exactly the
// operations of the SSE pass in the same order, without fused multiply-add,
// so the two give the same bits. Two things make it faster:
// - two four-lane groups that do not depend on each other share one
//   eight-lane register: at crossover k the shared first section runs beside
//   the all-pass of bands 1-2, and the second sections beside the all-pass
//   of bands 3-4;
// - the five crossovers run skewed: in step t crossover k works on sample
//   t - k, so within a step they do not wait for each other.
//
// This file includes nothing but the intrinsics and <type_traits>, so no
// inline code of other sources is compiled here for AVX2.

#include "engine/dsp/CrossoverKernel.h"

#include <immintrin.h>
#include <type_traits>

#define VELMORA_ALWAYS_INLINE __attribute__ ((always_inline))

namespace velmora::dsp
{
namespace
{
struct V8
{
    __m256 v;
};

inline V8 operator+ (V8 a, V8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
inline V8 operator- (V8 a, V8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
inline V8 operator* (V8 a, V8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
inline V8 broadcast (float x) noexcept { return { _mm256_set1_ps (x) }; }

inline __m128 snapped (__m128 a) noexcept
{
    const __m128 keep = _mm_or_ps (_mm_cmplt_ps (a, _mm_set1_ps (-1.0e-8f)), _mm_cmpgt_ps (a, _mm_set1_ps (1.0e-8f)));
    return _mm_and_ps (a, keep);
}

inline V8 join (__m128 low, __m128 high) noexcept { return { _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1) }; }
inline __m128 lowOf (V8 a) noexcept { return _mm256_castps256_ps128 (a.v); }
inline __m128 highOf (V8 a) noexcept { return _mm256_extractf128_ps (a.v, 1); }

// (a0, a1, b0, b1) and (a2, a3, b2, b3).
inline __m128 lowHalves (__m128 a, __m128 b) noexcept { return _mm_movelh_ps (a, b); }
inline __m128 highHalves (__m128 a, __m128 b) noexcept { return _mm_movehl_ps (b, a); }

struct Coeffs8
{
    V8 g, h, gPlusR2, r2;
};

struct SectionOut
{
    V8 yH, yB, yL;
};

// One state-variable section, as the SSE pass runs it, on eight lanes.
inline SectionOut runSection (V8 x, V8& s1, V8& s2, const Coeffs8& c) noexcept
{
    SectionOut out;
    out.yH = (x - c.gPlusR2 * s1 - s2) * c.h;
    out.yB = c.g * out.yH + s1;
    s1 = c.g * out.yH + out.yB;
    out.yL = c.g * out.yB + s2;
    s2 = c.g * out.yB + out.yL;
    return out;
}

inline V8 allpassOf (const SectionOut& s, const Coeffs8& c) noexcept
{
    return s.yL - c.r2 * s.yB + s.yH;
}

// One crossover's state: lanes 0-3 the first section, 4-7 bands 1-2's
// all-pass; and lanes 0-3 the second sections, 4-7 bands 3-4's all-pass.
struct Pairs
{
    V8 firstA1, firstA2, secondB1, secondB2;
};

// What one sample carries from crossover to crossover.
struct Chain
{
    __m128 remainderAndDry, bands12, bands34, low;
};

template <int k>
inline void runCrossover (Chain& w, Pairs& p, const Coeffs8& c) noexcept
{
    // The first section beside bands 1-2's all-pass (which exists from crossover 1).
    const auto a = runSection (join (w.remainderAndDry, w.bands12), p.firstA1, p.firstA2, c);
    const auto aOut = allpassOf (a, c);

    // LP k's second section takes yL, HP k's takes yH; beside them bands 3-4's all-pass (from crossover 3).
    const auto b = runSection (join (lowHalves (lowOf (a.yL), lowOf (a.yH)), w.bands34), p.secondB1, p.secondB2, c);
    const auto split = lowOf (b.yL);
    w.low = split;

    if constexpr (k >= 1)
        w.bands12 = highOf (aOut);

    if constexpr (k >= 3)
        w.bands34 = highOf (allpassOf (b, c));

    // The new band enters the all-pass lanes of the bands below it.
    if constexpr (k == 0)
        w.bands12 = lowHalves (split, _mm_setzero_ps());
    else if constexpr (k == 1)
        w.bands12 = lowHalves (w.bands12, split);
    else if constexpr (k == 2)
        w.bands34 = lowHalves (split, _mm_setzero_ps());
    else if constexpr (k == 3)
        w.bands34 = lowHalves (w.bands34, split);

    // Lanes 0-1: the high-pass remainder; 2-3: the dry signal.
    w.remainderAndDry = highHalves (lowOf (b.yH), lowOf (aOut));
}
} // namespace

void kernels::crossoverStereoAvx2 (const CrossoverKernelState& state, const float* inL, const float* inR, float* dryL, float* dryR, float* const* bandL, float* const* bandR, int numSamples) noexcept
{
    constexpr int crossovers = CrossoverKernelState::crossovers;
    Coeffs8 c[crossovers];
    Pairs p[crossovers];

    for (int k = 0; k < crossovers; ++k)
    {
        const float* coeff = state.coefficients + 3 * k;
        c[k] = { broadcast (coeff[0]), broadcast (coeff[2]), broadcast (coeff[1] + coeff[0]), broadcast (coeff[1]) };

        const float* s = state.stages + CrossoverKernelState::floatsPerStage * k;
        p[k].firstA1 = join (_mm_loadu_ps (s + 0), _mm_loadu_ps (s + 8));
        p[k].firstA2 = join (_mm_loadu_ps (s + 4), _mm_loadu_ps (s + 12));
        p[k].secondB1 = join (_mm_loadu_ps (s + 24), _mm_loadu_ps (s + 16));
        p[k].secondB2 = join (_mm_loadu_ps (s + 28), _mm_loadu_ps (s + 20));
    }

    Chain pipe[crossovers];
    alignas (16) float out[4];

    const auto writeOut = [&] (const Chain& w, int i) VELMORA_ALWAYS_INLINE
    {
        _mm_store_ps (out, w.bands12);
        bandL[0][i] = out[0];
        bandL[1][i] = out[2];
        if (bandR[0] != nullptr)
        {
            bandR[0][i] = out[1];
            bandR[1][i] = out[3];
        }

        _mm_store_ps (out, w.bands34);
        bandL[2][i] = out[0];
        bandL[3][i] = out[2];
        if (bandR[2] != nullptr)
        {
            bandR[2][i] = out[1];
            bandR[3][i] = out[3];
        }

        // After the last crossover the remainder is HP5, band 6.
        _mm_store_ps (out, w.remainderAndDry);
        bandL[5][i] = out[0];
        if (bandR[5] != nullptr)
            bandR[5][i] = out[1];
        if (dryL != nullptr)
            dryL[i] = out[2];
        if (dryR != nullptr)
            dryR[i] = out[3];

        _mm_store_ps (out, w.low);
        bandL[4][i] = out[0];
        if (bandR[4] != nullptr)
            bandR[4][i] = out[1];
    };

    const auto stage = [&] (auto crossover, int t, auto checked) VELMORA_ALWAYS_INLINE
    {
        constexpr int k = decltype (crossover)::value;
        const int i = t - k;
        if constexpr (decltype (checked)::value)
            if (i < 0 || i >= numSamples)
                return;

        Chain w;
        if constexpr (k == 0)
        {
            w.remainderAndDry = _mm_setr_ps (inL[i], inR != nullptr ? inR[i] : 0.0f, dryL != nullptr ? dryL[i] : 0.0f, dryR != nullptr ? dryR[i] : 0.0f);
            w.bands12 = w.bands34 = w.low = _mm_setzero_ps();
        }
        else
        {
            w = pipe[k];
        }

        runCrossover<k> (w, p[k], c[k]);

        if constexpr (k == crossovers - 1)
            writeOut (w, i);
        else
            pipe[k + 1] = w;
    };

    // Later crossovers first, so each takes what the one before it left in the previous step.
    const auto step = [&] (int t, auto checked) VELMORA_ALWAYS_INLINE
    {
        stage (std::integral_constant<int, 4>(), t, checked);
        stage (std::integral_constant<int, 3>(), t, checked);
        stage (std::integral_constant<int, 2>(), t, checked);
        stage (std::integral_constant<int, 1>(), t, checked);
        stage (std::integral_constant<int, 0>(), t, checked);
    };

    const int lastStep = numSamples + crossovers - 1;
    const int warmUp = crossovers - 1 < lastStep ? crossovers - 1 : lastStep;
    int t = 0;
    for (; t < warmUp; ++t)
        step (t, std::true_type());
    for (; t < numSamples; ++t)
        step (t, std::false_type());
    for (; t < lastStep; ++t)
        step (t, std::true_type());

    // As JUCE's filters do after each block: no denormals left in the state.
    for (int k = 0; k < crossovers; ++k)
    {
        float* s = state.stages + CrossoverKernelState::floatsPerStage * k;
        _mm_storeu_ps (s + 0, snapped (lowOf (p[k].firstA1)));
        _mm_storeu_ps (s + 4, snapped (lowOf (p[k].firstA2)));
        _mm_storeu_ps (s + 8, snapped (highOf (p[k].firstA1)));
        _mm_storeu_ps (s + 12, snapped (highOf (p[k].firstA2)));
        _mm_storeu_ps (s + 16, snapped (highOf (p[k].secondB1)));
        _mm_storeu_ps (s + 20, snapped (highOf (p[k].secondB2)));
        _mm_storeu_ps (s + 24, snapped (lowOf (p[k].secondB1)));
        _mm_storeu_ps (s + 28, snapped (lowOf (p[k].secondB2)));
    }
}
} // namespace velmora::dsp
