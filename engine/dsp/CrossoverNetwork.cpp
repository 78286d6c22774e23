#include "engine/dsp/CrossoverNetwork.h"

#include "engine/dsp/CrossoverKernel.h"
#include "engine/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_CROSSOVER_SSE 1
#else
#define VELMORA_CROSSOVER_SSE 0
#endif

namespace velmora::dsp
{
namespace
{
// Four float lanes. Every operation is a plain IEEE single-precision add,
// subtract or multiply per lane, so a lane computes exactly what scalar code
// computes for the same expression.
#if VELMORA_CROSSOVER_SSE
struct V4
{
    __m128 v;
};

inline V4 operator+ (V4 a, V4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline V4 operator- (V4 a, V4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline V4 operator* (V4 a, V4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline V4 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
inline V4 zero() noexcept { return { _mm_setzero_ps() }; }
inline V4 load (const float* p) noexcept { return { _mm_load_ps (p) }; }
inline void store (float* p, V4 a) noexcept { _mm_store_ps (p, a.v); }
inline V4 make (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }

// Denormal-range values become 0, as JUCE's filters do after each block; the
// comparisons are false for NaN, which becomes 0 too.
inline V4 snapped (V4 a) noexcept
{
    const __m128 keep = _mm_or_ps (_mm_cmplt_ps (a.v, _mm_set1_ps (-1.0e-8f)), _mm_cmpgt_ps (a.v, _mm_set1_ps (1.0e-8f)));
    return { _mm_and_ps (a.v, keep) };
}

// (a0, a1, b0, b1)
inline V4 lowHalves (V4 a, V4 b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
// (a2, a3, b2, b3)
inline V4 highHalves (V4 a, V4 b) noexcept { return { _mm_movehl_ps (b.v, a.v) }; }
#else
struct V4
{
    float v[4];
};

inline V4 operator+ (V4 a, V4 b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } }; }
inline V4 operator- (V4 a, V4 b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } }; }
inline V4 operator* (V4 a, V4 b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } }; }
inline V4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
inline V4 zero() noexcept { return broadcast (0.0f); }
inline V4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
inline void store (float* p, V4 a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
inline V4 make (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline V4 lowHalves (V4 a, V4 b) noexcept { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }

inline V4 snapped (V4 a) noexcept
{
    for (auto& x : a.v)
        if (! (x < -1.0e-8f || x > 1.0e-8f))
            x = 0.0f;
    return a;
}
inline V4 highHalves (V4 a, V4 b) noexcept { return { { a.v[2], a.v[3], b.v[2], b.v[3] } }; }
#endif

struct Coeffs4
{
    V4 g, h, gPlusR2, r2;
};

struct SectionOut
{
    V4 yH, yB, yL;
};

// One state-variable section of juce::dsp::LinkwitzRileyFilter, operation for
// operation, on four lanes of state held in registers.
inline SectionOut runSection (V4 x, V4& s1, V4& s2, const Coeffs4& c) noexcept
{
    SectionOut out;
    out.yH = (x - c.gPlusR2 * s1 - s2) * c.h;
    out.yB = c.g * out.yH + s1;
    s1 = c.g * out.yH + out.yB;
    out.yL = c.g * out.yB + s2;
    s2 = c.g * out.yB + out.yL;
    return out;
}

// The all-pass output of a section: yL - R2 yB + yH, as JUCE evaluates it.
inline V4 allpassOf (const SectionOut& s, const Coeffs4& c) noexcept
{
    return s.yL - c.r2 * s.yB + s.yH;
}

struct SectionState
{
    V4 s1, s2;
};

// What one sample carries from crossover to crossover.
struct Chain
{
    V4 remainderAndDry, bands12, bands34, low;
};

// Crossover k of one sample. Unrolled per crossover, so the band all-passes
// run only where they exist and every state stays at a fixed place.
template <int k>
inline void runCrossover (Chain& w, SectionState& first, SectionState& second, SectionState& bandsA, SectionState& bandsB, const Coeffs4& c) noexcept
{
    const auto shared = runSection (w.remainderAndDry, first.s1, first.s2, c);
    const V4 dryOut = allpassOf (shared, c);

    // LP k's second section takes yL, HP k's takes yH, side by side.
    const auto split = runSection (lowHalves (shared.yL, shared.yH), second.s1, second.s2, c);
    w.low = split.yL;

    if constexpr (k >= 1)
        w.bands12 = allpassOf (runSection (w.bands12, bandsA.s1, bandsA.s2, c), c);

    if constexpr (k >= 3)
        w.bands34 = allpassOf (runSection (w.bands34, bandsB.s1, bandsB.s2, c), c);

    // The new band enters the all-pass lanes of the bands below it.
    if constexpr (k == 0)
        w.bands12 = lowHalves (split.yL, zero());
    else if constexpr (k == 1)
        w.bands12 = lowHalves (w.bands12, split.yL);
    else if constexpr (k == 2)
        w.bands34 = lowHalves (split.yL, zero());
    else if constexpr (k == 3)
        w.bands34 = lowHalves (w.bands34, split.yL);

    // Lanes 0-1: the high-pass remainder; 2-3: the dry signal.
    w.remainderAndDry = highHalves (split.yH, dryOut);
}
} // namespace

CrossoverNetwork::CrossoverNetwork()
{
    const float lowest[numCrossovers] = { 20.0f, 40.0f, 60.0f, 80.0f, 100.0f };
    setFrequencies (lowest);
}

CrossoverNetwork::Coefficients CrossoverNetwork::coefficientsFor (float cutoff, double rate) noexcept
{
    Coefficients c;
    c.g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / rate);
    c.r2 = (float) std::sqrt (2.0);
    c.h = (float) (1.0 / (1.0 + c.r2 * c.g + c.g * c.g));
    return c;
}

void CrossoverNetwork::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const float current[numCrossovers] = { frequencies[0], frequencies[1], frequencies[2], frequencies[3], frequencies[4] };
    setFrequencies (current);
    reset();
}

void CrossoverNetwork::clampFrequencies (const float* requested, float* result, double rate) noexcept
{
    // Written so that a NaN request is treated as too low.
    result[0] = ! (requested[0] >= lowestFrequency) ? lowestFrequency : std::min (requested[0], highestFrequency);

    for (int i = 1; i < numCrossovers; ++i)
        result[i] = ! (requested[i] >= result[i - 1] + minimumSpacing) ? result[i - 1] + minimumSpacing
                                                                       : std::min (requested[i], highestFrequency);

    // Near half the rate the filters blow up; the cap keeps the 20 Hz steps
    // by pushing the lower crossovers down below the top one.
    const auto ceiling = (float) (highestFractionOfRate * (rate > 0.0 ? rate : 44100.0));
    float limit = ceiling;

    for (int i = numCrossovers - 1; i >= 0; --i)
    {
        result[i] = std::min (result[i], limit);
        limit = result[i] - minimumSpacing;
    }
}

void CrossoverNetwork::setFrequencies (const float* requested) noexcept
{
    float clamped[numCrossovers];
    clampFrequencies (requested, clamped, sampleRate);

    // A tangent per crossover only when it moved.
    for (int i = 0; i < numCrossovers; ++i)
    {
        if (clamped[i] != frequencies[i] || coefficientsRate != sampleRate)
            coefficients[i] = coefficientsFor (clamped[i], sampleRate);

        frequencies[i] = clamped[i];
    }

    coefficientsRate = sampleRate;
}

void CrossoverNetwork::reset() noexcept
{
    for (auto& stage : stages)
        stage = Stage {};
}

void CrossoverNetwork::split (const juce::AudioBuffer<float>& input,
                              juce::AudioBuffer<float>* bands,
                              int numSamples,
                              juce::AudioBuffer<float>* dry) noexcept
{
    const int channels = std::min (input.getNumChannels(), 2);

    if (numSamples < 1 || channels < 1)
        return;

    float* bandL[numBands];
    float* bandR[numBands];

    for (int b = 0; b < numBands; ++b)
    {
        bandL[b] = bands[b].getWritePointer (0);
        bandR[b] = channels > 1 ? bands[b].getWritePointer (1) : nullptr;
    }

    float* dryL = dry != nullptr ? dry->getWritePointer (0) : nullptr;
    float* dryR = dry != nullptr && channels > 1 ? dry->getWritePointer (1) : nullptr;

    if (channels > 1)
    {
        processStereo (input.getReadPointer (0), input.getReadPointer (1), dryL, dryR, bandL, bandR, numSamples);
        return;
    }

    // Mono: the second lanes run on silence and then get their state back, so
    // channel 1 comes out of a mono chunk exactly as it went in.
    Stage saved[numCrossovers];
    std::memcpy (saved, stages, sizeof (stages));

    processStereo (input.getReadPointer (0), nullptr, dryL, nullptr, bandL, bandR, numSamples);

    for (int k = 0; k < numCrossovers; ++k)
    {
        for (auto member : { &Stage::first, &Stage::bandsA, &Stage::bandsB, &Stage::second })
        {
            auto& now = stages[k].*member;
            const auto& before = saved[k].*member;

            for (int lane = 1; lane < 4; lane += 2)
            {
                now.s1[lane] = before.s1[lane];
                now.s2[lane] = before.s2[lane];
            }
        }
    }
}

void CrossoverNetwork::processStereo (const float* inL, const float* inR, float* dryL, float* dryR, float* const* bandL, float* const* bandR, int numSamples) noexcept
{
    static_assert (sizeof (Coefficients) == 3 * sizeof (float) && sizeof (Stage) == CrossoverKernelState::floatsPerStage * sizeof (float));
    static_assert (CrossoverKernelState::crossovers == numCrossovers);

    if (simd::useAvx2())
    {
        const CrossoverKernelState state { &coefficients[0].g, &stages[0].first.s1[0] };
        kernels::crossoverStereoAvx2 (state, inL, inR, dryL, dryR, bandL, bandR, numSamples);
        return;
    }

    Coeffs4 c[numCrossovers];
    SectionState first[numCrossovers], second[numCrossovers], bandsA[numCrossovers], bandsB[numCrossovers];

    for (int k = 0; k < numCrossovers; ++k)
    {
        const auto& k0 = coefficients[k];
        c[k] = { broadcast (k0.g), broadcast (k0.h), broadcast (k0.r2 + k0.g), broadcast (k0.r2) };

        first[k] = { load (stages[k].first.s1), load (stages[k].first.s2) };
        second[k] = { load (stages[k].second.s1), load (stages[k].second.s2) };
        bandsA[k] = { load (stages[k].bandsA.s1), load (stages[k].bandsA.s2) };
        bandsB[k] = { load (stages[k].bandsB.s1), load (stages[k].bandsB.s2) };
    }

    alignas (16) float out[4];

    for (int i = 0; i < numSamples; ++i)
    {
        Chain w;
        w.remainderAndDry = make (inL[i], inR != nullptr ? inR[i] : 0.0f, dryL != nullptr ? dryL[i] : 0.0f, dryR != nullptr ? dryR[i] : 0.0f);
        w.bands12 = w.bands34 = w.low = zero();

        runCrossover<0> (w, first[0], second[0], bandsA[0], bandsB[0], c[0]);
        runCrossover<1> (w, first[1], second[1], bandsA[1], bandsB[1], c[1]);
        runCrossover<2> (w, first[2], second[2], bandsA[2], bandsB[2], c[2]);
        runCrossover<3> (w, first[3], second[3], bandsA[3], bandsB[3], c[3]);
        runCrossover<4> (w, first[4], second[4], bandsA[4], bandsB[4], c[4]);

        store (out, w.bands12);
        bandL[0][i] = out[0];
        bandL[1][i] = out[2];

        if (bandR[0] != nullptr)
        {
            bandR[0][i] = out[1];
            bandR[1][i] = out[3];
        }

        store (out, w.bands34);
        bandL[2][i] = out[0];
        bandL[3][i] = out[2];

        if (bandR[2] != nullptr)
        {
            bandR[2][i] = out[1];
            bandR[3][i] = out[3];
        }

        // After the last crossover the remainder is HP5, band 6.
        store (out, w.remainderAndDry);
        bandL[5][i] = out[0];

        if (bandR[5] != nullptr)
            bandR[5][i] = out[1];

        if (dryL != nullptr)
            dryL[i] = out[2];

        if (dryR != nullptr)
            dryR[i] = out[3];

        store (out, w.low);
        bandL[4][i] = out[0];

        if (bandR[4] != nullptr)
            bandR[4][i] = out[1];
    }

    // As JUCE's filters do after each block: no denormals left in the state.
    for (int k = 0; k < numCrossovers; ++k)
    {
        store (stages[k].first.s1, snapped (first[k].s1));
        store (stages[k].first.s2, snapped (first[k].s2));
        store (stages[k].second.s1, snapped (second[k].s1));
        store (stages[k].second.s2, snapped (second[k].s2));
        store (stages[k].bandsA.s1, snapped (bandsA[k].s1));
        store (stages[k].bandsA.s2, snapped (bandsA[k].s2));
        store (stages[k].bandsB.s1, snapped (bandsB[k].s1));
        store (stages[k].bandsB.s2, snapped (bandsB[k].s2));
    }
}
} // namespace velmora::dsp
