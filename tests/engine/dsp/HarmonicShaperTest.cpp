/*
 * Checks fastTanh against std::tanh, and applyHarmonicShaper against the formula x + (shaped - x)
 * * wet, where shaped is tanh (a * x) / tanh (a). Tolerances cover the accuracy of the curve;
 * exact comparisons and a pinned hash cover the SSE and AVX2 forms, which must give identical
 * bits. The choice of form is a global switch, so code that turns AVX2 off turns it on again
 * afterwards.
 */
#include "engine/dsp/HarmonicShaper.h"
#include "engine/dsp/SimdDispatch.h"
#include "support/PinnedBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace velmora::dsp
{
namespace
{
TEST (FastTanh, MatchesTanhToFloatRoundingEverywhere)
{
    double worstRelative = 0.0;

    for (float x = -20.0f; x <= 20.0f; x += 1.0e-3f)
    {
        const double exact = std::tanh ((double) x);
        const float fast = fastTanh (x);
        ASSERT_LE (std::abs (fast), 1.0f) << x;

        if (exact != 0.0)
            worstRelative = std::max (worstRelative, std::abs ((fast - exact) / exact));
    }

    EXPECT_LT (worstRelative, 5.0e-7);

    // Near zero tanh (x) is x - x^3 / 3. At 3e-5 the cubic term is a relative 3e-10, far inside
    // the tolerance, so the input itself serves as the expected value.
    for (float tiny : { 1.0e-30f, 1.0e-12f, 1.0e-6f, -3.0e-5f })
        EXPECT_NEAR (fastTanh (tiny), tiny, std::abs (tiny) * 1.0e-6f);

    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_EQ (fastTanh (-2.5f), -fastTanh (2.5f));
}

TEST (HarmonicShaper, BlendsTheShapedSignalByTheWetAmount)
{
    const float a = 3.5f;
    const float norm = std::tanh (a);

    for (float wet : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        std::vector<float> samples { -1.5f, -1.0f, -0.2f, 0.0f, 0.01f, 0.3f, 1.0f, 2.0f };
        const auto input = samples;
        applyHarmonicShaper (samples.data(), (int) samples.size(), a, norm, wet);

        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double x = input[i];
            const double shaped = std::tanh (a * x) / std::tanh ((double) a);
            // With x = 0.3 and a = 3.5 the shaped value is 0.7818 / 0.9982 = 0.783, so a wet of
            // 0.5 gives about 0.542.
            EXPECT_NEAR (samples[i], x + (shaped - x) * wet, 1.0e-6) << "wet " << wet << " x " << x;
        }
    }
}

TEST (HarmonicShaper, KeepsFullScaleAtFullScale)
{
    for (float a : { 1.0f, 3.5f, 6.0f })
    {
        float samples[] = { 1.0f, -1.0f };
        applyHarmonicShaper (samples, 2, a, std::tanh (a), 1.0f);
        EXPECT_NEAR (samples[0], 1.0f, 1.0e-6f);
        EXPECT_NEAR (samples[1], -1.0f, 1.0e-6f);
    }
}
TEST (HarmonicShaper, TheSseAndAvx2FormsGiveTheBitsOfTheScalarShaper)
{
    // Long runs of every magnitude, so the vector loops and their tails both run.
    std::vector<float> input (4099);
    // The seed is fixed, so a failing sample index can be reproduced. The 4099 samples leave a
    // tail of three after groups of four or eight.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto& x : input)
        x = (unit (random) * 2.0f - 1.0f) * std::pow (10.0f, unit (random) * 8.0f - 6.0f);

    for (const auto avx2 : { false, true })
    {
        if (avx2 && ! simd::cpuHasAvx2())
            continue;
        simd::allowAvx2 (avx2);

        for (float wet : { 1.0f, 0.4f })
        {
            auto samples = input;
            applyHarmonicShaper (samples.data(), (int) samples.size(), 2.5f, std::tanh (2.5f), wet);
            const float inverse = 1.0f / std::tanh (2.5f);

            for (size_t i = 0; i < samples.size(); ++i)
            {
                const float x = input[i];
                // Repeats the shaper's own arithmetic, since the comparison is exact: multiplying
                // by the inverse may round differently from dividing, and at full wet the blend is
                // skipped because x + (s - x) need not round back to s.
                const float expected = wet >= 1.0f ? fastTanh (2.5f * x) * inverse : x + (fastTanh (2.5f * x) * inverse - x) * wet;
                ASSERT_EQ (samples[i], expected) << (avx2 ? "AVX2" : "SSE") << " sample " << i << " wet " << wet;
            }
        }
    }
    simd::allowAvx2 (true);
}
// Both forms share one loop, so a change to the order of its arithmetic (or
// of the tanh it inlines) moves both alike and the test above, whose expected
// values come from the same tanh, would not see it: the bits are pinned on a
// fixed input.
std::string shaperFingerprint (bool avx2)
{
    test::FixedNoise noise (45);
    std::vector<float> input (1037);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Magnitudes from 1e-6 up to past the clamp, in powers of two.
        const float scale = std::ldexp (1.0f, (int) (i % 25) - 20);
        input[i] = noise.next() * scale;
    }

    test::BitHash hash;
    // One hash runs over all three wet amounts, so their order is part of the pinned value.
    for (const float wet : { 1.0f, 0.4f, 0.0f })
    {
        auto samples = input;
        if (avx2)
        {
            // Calls the kernel directly, past the dispatch, so the caller must have checked for
            // AVX2. The norm is a literal to keep the platform's std::tanh out of the hash.
            kernels::harmonicShaperAvx2 (samples.data(), (int) samples.size(), 2.5f, 0.98661429f, wet);
        }
        else
        {
            simd::allowAvx2 (false);
            applyHarmonicShaper (samples.data(), (int) samples.size(), 2.5f, 0.98661429f, wet);
            simd::allowAvx2 (true);
        }
        hash.addValues (samples.data(), samples.size());
    }
    return hash.text();
}

TEST (HarmonicShaper, EachFormComputesThePinnedBitsOnAFixedInput)
{
    constexpr const char* pinned = "0x9951c69dbd959c55ull";
    EXPECT_EQ (shaperFingerprint (false), pinned) << "SSE";
    if (simd::cpuHasAvx2())
        EXPECT_EQ (shaperFingerprint (true), pinned) << "AVX2";
}
} // namespace
} // namespace velmora::dsp
