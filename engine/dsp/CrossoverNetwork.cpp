/*
 * Splits a block into six bands by running one per-sample pass over the filter state in `stages`,
 * either the four-lane form built here or the AVX2 kernel, picked on each call. Requested
 * frequencies are clamped before coefficients are derived from them, so the pass works on ordered
 * cutoffs under the cap. Both forms see coefficients and state as flat float arrays, which ties
 * the member layout to the kernel's offsets. prepare() belongs before the first split at a new
 * sample rate, because it derives the coefficients again and clears the state.
 */
#include "engine/dsp/CrossoverNetwork.h"

#include "engine/dsp/CrossoverKernel.h"
#include "engine/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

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
// The pass's four-lane operations without AVX2: SSE registers where there are
// any, plain floats elsewhere, each a plain IEEE add, subtract or multiply per
// lane.
#if VELMORA_CROSSOVER_SSE
#include "engine/dsp/CrossoverQuadOps.h"

struct Quad : QuadOps
{
    static Q add4 (Q a, Q b) noexcept { return _mm_add_ps (a, b); }
    static Q sub4 (Q a, Q b) noexcept { return _mm_sub_ps (a, b); }
    static Q mul4 (Q a, Q b) noexcept { return _mm_mul_ps (a, b); }
};
#else
struct Quad
{
    struct Q
    {
        float v[4];
    };

    static Q add4 (Q a, Q b) noexcept { return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } }; }
    static Q sub4 (Q a, Q b) noexcept { return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } }; }
    static Q mul4 (Q a, Q b) noexcept { return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } }; }

    static Q broadcast (float x) noexcept { return { { x, x, x, x } }; }
    static Q zero() noexcept { return broadcast (0.0f); }
    static Q make (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static Q load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    static void store (float* p, Q a) noexcept { std::memcpy (p, a.v, sizeof (a.v)); }
    static Q lowHalves (Q a, Q b) noexcept { return { { a.v[0], a.v[1], b.v[0], b.v[1] } }; }
    static Q highHalves (Q a, Q b) noexcept { return { { a.v[2], a.v[3], b.v[2], b.v[3] } }; }

    // The bounds themselves also become 0, while an infinity passes one of the comparisons and is
    // kept, as in the SSE form.
    static Q snapped (Q a) noexcept
    {
        for (auto& x : a.v)
            if (! (x < -1.0e-8f || x > 1.0e-8f))
                x = 0.0f;
        return a;
    }
};
#endif

// With no eight-lane register, an eight-lane group is two four-lane ones.
struct Ops : Quad
{
    struct W
    {
        Q low, high;
    };

    static W add (W a, W b) noexcept { return { add4 (a.low, b.low), add4 (a.high, b.high) }; }
    static W sub (W a, W b) noexcept { return { sub4 (a.low, b.low), sub4 (a.high, b.high) }; }
    static W mul (W a, W b) noexcept { return { mul4 (a.low, b.low), mul4 (a.high, b.high) }; }
    static W join (Q low, Q high) noexcept { return { low, high }; }
    static Q lowOf (W a) noexcept { return a.low; }
    static Q highOf (W a) noexcept { return a.high; }
};

#include "engine/dsp/CrossoverPass.h"
} // namespace

// The values equal the members' initial ones, but `coefficientsRate` starts at 0 and so differs
// from the sample rate, which makes this first call compute all five coefficient sets.
CrossoverNetwork::CrossoverNetwork()
{
    const float lowest[numCrossovers] = { 20.0f, 40.0f, 60.0f, 80.0f, 100.0f };
    setFrequencies (lowest);
}

// For 1000 Hz at 48000 Hz, g = tan (pi / 48) = 0.0655 and h = 1 / (1 + 0.0927 + 0.0043) = 0.912. g
// depends only on the ratio of cutoff to rate.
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
    // Requests the frequencies in use again so that they are clamped for the new rate. Only
    // clamped values are kept: 20000 Hz cut to 19845 at 44100 Hz stays there at a higher rate
    // until the next setFrequencies().
    const float current[numCrossovers] = { frequencies[0], frequencies[1], frequencies[2], frequencies[3], frequencies[4] };
    setFrequencies (current);
    reset();
}

// An upward pass enforces the spacing, then a downward pass enforces the cap. Five requests of
// 20000 Hz become 20000, 20020, 20040, 20060 and 20080; at 44100 Hz the cap is 19845, so the
// second pass turns them into 19765, 19785, 19805, 19825 and 19845.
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

// The filter state is left alone, so cutoffs can move between chunks without a reset.
void CrossoverNetwork::setFrequencies (const float* requested) noexcept
{
    float clamped[numCrossovers];
    clampFrequencies (requested, clamped, sampleRate);

    // A tangent per crossover only when it moved.
    for (int i = 0; i < numCrossovers; ++i)
    {
        // A changed rate forces all five even at equal frequencies.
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
        // A null right pointer makes the pass skip that output, so channel 1 of the band buffers
        // keeps its old contents in a mono chunk.
        bandR[b] = channels > 1 ? bands[b].getWritePointer (1) : nullptr;
    }

    // Both input and output of the pass. Sample i is read in step i and overwritten in step i + 4,
    // once it has left the last crossover, so working in place is sound.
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

            // Each group of four is built from left-right pairs, so lanes 1 and 3 belong to the
            // right channel; in `first`, lane 3 is the right side of the dry all-pass.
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
    // The kernel steps 3 floats per crossover through the coefficients and 32 through the state,
    // so crossover 2 starts at 6 and 64. The sizes are checked here but the order is not: g, r2, h
    // and first, bandsA, bandsB, second must stay as declared, since the pass reads them by
    // offset.
    static_assert (sizeof (Coefficients) == 3 * sizeof (float) && sizeof (Stage) == CrossoverKernelState::floatsPerStage * sizeof (float));
    static_assert (CrossoverKernelState::crossovers == numCrossovers);

    const CrossoverKernelState state { &coefficients[0].g, &stages[0].first.s1[0] };

    // Both forms load and store the same layout, and the pass writes the updated state back
    // through `state.stages` before it returns.
    if (simd::useAvx2())
        kernels::crossoverStereoAvx2 (state, inL, inR, dryL, dryR, bandL, bandR, numSamples);
    else
        crossoverPass (state, inL, inR, dryL, dryR, bandL, bandR, numSamples);
}
} // namespace velmora::dsp
