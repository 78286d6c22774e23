/*
 * Checks a split into six bands at five crossovers: the limits put on requested frequencies,
 * bit-exact agreement with a reference, a flat sum of the bands, and bounded output under noise.
 * The signal tests share one order of calls: prepare with rate, largest block and channel count,
 * then setFrequencies, then split chunk by chunk, with filter state carried from one chunk to the
 * next. split writes the bands into a BandSet and works on the dry buffer in place, so the tests
 * that check the dry path refill it before each call. Permission to use AVX2 is set outside the
 * network, and the reference test leaves it on when it ends.
 */
#include "engine/dsp/CrossoverNetwork.h"
#include "engine/dsp/SimdDispatch.h"

#include "support/ReferenceCrossover.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace velmora::dsp
{
namespace
{
// Ascending and more than 20 Hz apart, so clamping leaves them alone at 44.1 kHz and above. At
// 22050 Hz the last one drops to 0.45 x 22050 = 9922.5.
constexpr float defaultFrequencies[numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };

/** Six band buffers and a dry buffer of one block size. */
struct BandSet
{
    // Both channels are allocated even for tests with mono chunks, so a test can look at what
    // split does to the second one.
    explicit BandSet (int block)
    {
        for (auto& band : bands)
            band.setSize (2, block);
        dry.setSize (2, block);
    }

    juce::AudioBuffer<float> bands[numBands];
    juce::AudioBuffer<float> dry;
};

// Passes raw pointers to the static clamp, so the request must hold at least numCrossovers values.
std::vector<float> clamped (std::vector<float> requested, double rate)
{
    std::vector<float> result (numCrossovers);
    CrossoverNetwork::clampFrequencies (requested.data(), result.data(), rate);
    return result;
}

//==============================================================================
struct ClampCase
{
    double rate;
    // Both lists need numCrossovers entries, since the test reads that many without checking
    // sizes.
    std::vector<float> requested, expected;
};

class CrossoverClamp : public ::testing::TestWithParam<ClampCase>
{
};

TEST_P (CrossoverClamp, KeepsOrderSpacingAndRange)
{
    const auto& c = GetParam();
    const auto result = clamped (c.requested, c.rate);

    for (int i = 0; i < numCrossovers; ++i)
        EXPECT_FLOAT_EQ (result[(size_t) i], c.expected[(size_t) i]) << "crossover " << i + 1;
}

// Limits apply before spacing: 20000 stays, and each later crossover is pushed to 20 Hz above the
// one before, ending at 20080. Near the rate's ceiling, room is kept for those steps: at 44100 Hz
// the ceiling is 19845, so the first crossover may reach only 19845 - 4 x 20 = 19765. NaN counts
// as the lowest value allowed: 20 in first place, 350 + 20 = 370 after 350.
INSTANTIATE_TEST_SUITE_P (Table,
                          CrossoverClamp,
                          ::testing::Values (
                              ClampCase { 48000.0, { 1000, 500, 3500, 3000, 10000 }, { 1000, 1020, 3500, 3520, 10000 } },
                              ClampCase { 48000.0, { 20000, 350, 1000, 3500, 10000 }, { 20000, 20020, 20040, 20060, 20080 } },
                              ClampCase { 48000.0, { 5, 0, 30, 3500, 10000 }, { 20, 40, 60, 3500, 10000 } },
                              ClampCase { 48000.0, { 120, 350, 1000, 3500, 30000 }, { 120, 350, 1000, 3500, 20000 } },
                              ClampCase { 48000.0, { NAN, 350, NAN, 3500, 10000 }, { 20, 350, 370, 3500, 10000 } },
                              // Below 44.6 kHz the ceiling of 0.45 x rate takes over.
                              ClampCase { 44100.0, { 20000, 350, 1000, 3500, 10000 }, { 19765, 19785, 19805, 19825, 19845 } },
                              ClampCase { 22050.0, { 120, 350, 1000, 3500, 10000 }, { 120, 350, 1000, 3500, 9922.5f } },
                              ClampCase { 22050.0, { 120, 350, 1000, 9950, 20000 }, { 120, 350, 1000, 9902.5f, 9922.5f } },
                              ClampCase { 22050.0, { 20000, 20000, 20000, 20000, 20000 }, { 9842.5f, 9862.5f, 9882.5f, 9902.5f, 9922.5f } }),
                          [] (const auto& info)
                          { return "case" + std::to_string (info.index); });

// getFrequency reports the clamped value, not the request: 500 after 1000 reads back as 1020.
TEST (CrossoverNetwork, UsesTheClampedFrequencies)
{
    CrossoverNetwork network;
    network.prepare ({ 48000.0, 64, 2 });
    const float requested[numCrossovers] = { 1000, 500, 3500, 3000, 10000 };
    network.setFrequencies (requested);

    const float expected[numCrossovers] = { 1000, 1020, 3500, 3520, 10000 };
    for (int i = 0; i < numCrossovers; ++i)
        EXPECT_FLOAT_EQ (network.getFrequency (i), expected[i]);
}

//==============================================================================
// The optimised split against one JUCE filter per low-pass, high-pass and
// all-pass: moving frequencies, odd chunk lengths, mono chunks between stereo
// ones, at several rates. Every sample must be the same bit for bit.
class CrossoverMatchesReference : public ::testing::TestWithParam<double>
{
};

// Both forms of the pass, SSE and (where the CPU has it) AVX2, must match.
void matchReference (double rate)
{
    constexpr int maxBlock = 300;

    CrossoverNetwork fast;
    fast.prepare ({ rate, (juce::uint32) maxBlock, 2 });
    test::ReferenceCrossover reference;
    reference.prepare (rate);

    BandSet fastOut (maxBlock), referenceOut (maxBlock);
    juce::AudioBuffer<float> input (2, maxBlock);
    juce::Random random (42);
    const int lengths[] = { 1, 300, 17, 64, 255, 300, 3, 128 };

    for (int chunk = 0; chunk < 80; ++chunk)
    {
        // Eight lengths against a mono chunk every fifth time repeat after 40 chunks, so 80 chunks
        // meet each pairing twice.
        const int n = lengths[chunk % 8];
        const int channels = chunk % 5 == 3 ? 1 : 2;

        // Frequencies that glide, cross each other and touch both ends.
        float f[numCrossovers];
        // The factor runs from 1/8 to 8, so the first crossover can ask for 15 Hz and the last for
        // 80 kHz, both outside the limits.
        for (int i = 0; i < numCrossovers; ++i)
            f[i] = defaultFrequencies[i] * (float) std::pow (2.0, std::sin (0.3 * chunk + i) * 3.0);
        // A jump from about 25 Hz in the chunk before. At 48 kHz it clamps to 20000 and pushes the
        // other four up to 20020 through 20080.
        if (chunk == 40)
            f[0] = 30000.0f;

        // Both sides get the raw request, so the reference has to limit it in the same way for the
        // outputs to match.
        fast.setFrequencies (f);
        reference.setFrequencies (f);

        // Refers to the memory of input without copying, so the samples written below show through
        // it. With one channel it hides the second.
        juce::AudioBuffer<float> view (input.getArrayOfWritePointers(), channels, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                input.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
                const float dry = random.nextFloat() - 0.5f;
                // The dry path is filtered in place, so each side needs its own copy of the same
                // noise.
                fastOut.dry.setSample (c, i, dry);
                referenceOut.dry.setSample (c, i, dry);
            }

        fast.split (view, fastOut.bands, n, &fastOut.dry);
        reference.split (view, referenceOut.bands, n, &referenceOut.dry);

        // In a mono chunk only the first channel is compared. The second channel's filter state is
        // checked by the next stereo chunk, whose output depends on it.
        for (int c = 0; c < channels; ++c)
        {
            for (int b = 0; b < numBands; ++b)
                ASSERT_EQ (0, std::memcmp (fastOut.bands[b].getReadPointer (c), referenceOut.bands[b].getReadPointer (c), sizeof (float) * (size_t) n))
                    << "chunk " << chunk << " band " << b + 1 << " channel " << c;

            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
            ASSERT_EQ (0, std::memcmp (fastOut.dry.getReadPointer (c), referenceOut.dry.getReadPointer (c), sizeof (float) * (size_t) n))
                << "chunk " << chunk << " dry channel " << c;
        }
    }
}

TEST_P (CrossoverMatchesReference, BitForBit)
{
    for (const auto avx2 : { false, true })
    {
        if (avx2 && ! simd::cpuHasAvx2())
            continue;
        SCOPED_TRACE (avx2 ? "AVX2" : "SSE");
        // Set before matchReference builds its network, so prepare and every split run under the
        // same choice.
        simd::allowAvx2 (avx2);
        matchReference (GetParam());
        // A failed ASSERT returns only from matchReference, so this line still runs and AVX2 is
        // allowed again before the early return below.
        simd::allowAvx2 (true);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, CrossoverMatchesReference, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (CrossoverNetwork, MonoChunkWritesOnlyTheFirstChannel)
{
    CrossoverNetwork network;
    network.prepare ({ 48000.0, 64, 2 });
    network.setFrequencies (defaultFrequencies);

    BandSet out (64);
    // Zeros in the first channel let the last check prove that split wrote there. The 7.0 put in
    // the second channel afterwards shows up any write to it.
    for (auto& band : out.bands)
        band.clear();
    for (int b = 0; b < numBands; ++b)
        juce::FloatVectorOperations::fill (out.bands[b].getWritePointer (1), 7.0f, 64);

    juce::AudioBuffer<float> input (1, 64);
    input.clear();
    input.setSample (0, 0, 1.0f);
    network.split (input, out.bands, 64, nullptr);

    for (int b = 0; b < numBands; ++b)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out.bands[b].getSample (1, i), 7.0f) << "band " << b + 1;

    // Ten samples after the click, the low-pass at 120 Hz is still ringing, so its output cannot
    // be zero.
    EXPECT_NE (out.bands[0].getSample (0, 10), 0.0f);
}

//==============================================================================
/** The impulse response of the six bands summed, and of the dry path. */
struct ImpulseSums
{
    std::vector<float> bandSum, dry;
};

// Runs whole blocks, so a length that is no multiple of 512 is rounded up. Both channels get the
// click, but only the first is collected.
ImpulseSums impulseSums (double rate, const float* frequencies, int length)
{
    constexpr int block = 512;
    CrossoverNetwork network;
    network.prepare ({ rate, block, 2 });
    network.setFrequencies (frequencies);

    BandSet out (block);
    juce::AudioBuffer<float> input (2, block);
    ImpulseSums sums;

    for (int pos = 0; pos < length; pos += block)
    {
        input.clear();
        // The buffer still holds the last block's output, which would otherwise be fed in again as
        // input.
        out.dry.clear();
        if (pos == 0)
        {
            input.setSample (0, 0, 1.0f);
            input.setSample (1, 0, 1.0f);
            out.dry.setSample (0, 0, 1.0f);
            out.dry.setSample (1, 0, 1.0f);
        }

        network.split (input, out.bands, block, &out.dry);

        for (int i = 0; i < block; ++i)
        {
            float sum = 0.0f;
            for (auto& band : out.bands)
                sum += band.getSample (0, i);
            sums.bandSum.push_back (sum);
            sums.dry.push_back (out.dry.getSample (0, i));
        }
    }

    return sums;
}

class CrossoverSum : public ::testing::TestWithParam<double>
{
};

// The sum is flat in level but not in phase, so it is compared with the dry path rather than with
// the click itself.
TEST_P (CrossoverSum, BandsSumFlatAndEqualTheDryPath)
{
    const double rate = GetParam();
    const auto sums = impulseSums (rate, defaultFrequencies, 1 << 15);

    // Steps of 5% give 142 test tones, evenly spread in pitch.
    for (double f = 20.0; f <= 20000.0; f *= 1.05)
        ASSERT_NEAR (test::responseMagnitudeDb (sums.bandSum, f, rate), 0.0, 0.01) << f << " Hz at " << rate;

    // Summed bands and the aligned dry path are one and the same signal.
    for (size_t i = 0; i < sums.dry.size(); ++i)
        ASSERT_NEAR (sums.bandSum[i], sums.dry[i], 1.0e-5f) << "sample " << i;
}

// 22050 Hz is left out because the sweep goes up to 20 kHz, past half that rate.
INSTANTIATE_TEST_SUITE_P (Rates, CrossoverSum, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

//==============================================================================
// Every crossover setting, even all five at the top, stays stable at every
// rate: full-scale noise in gives bounded samples out.
TEST (CrossoverNetwork, StableAtEverySettingAndRate)
{
    const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const float settings[] = { 20.0f, 1000.0f, 9000.0f, 11000.0f, 15000.0f, 19000.0f, 20000.0f };
    constexpr int block = 256;

    for (double rate : rates)
        for (float top : settings)
            for (float spread : { 0.0f, 0.5f, 1.0f })
            {
                CrossoverNetwork network;
                network.prepare ({ rate, block, 2 });
                float f[numCrossovers];
                // Spread 0 puts all five at top, leaving the clamp to space them. Spread 1 spaces
                // them evenly: top 1000 gives 200, 400, 600, 800 and 1000.
                for (int i = 0; i < numCrossovers; ++i)
                    f[i] = top * (1.0f - spread * (float) (numCrossovers - 1 - i) / numCrossovers);
                network.setFrequencies (f);

                BandSet out (block);
                juce::AudioBuffer<float> input (2, block);
                juce::Random random (7);
                float largest = 0.0f;

                for (int chunk = 0; chunk < 40; ++chunk)
                {
                    // Each sample is 1 or -1 at random, so the input stays at full scale
                    // throughout.
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < block; ++i)
                            input.setSample (c, i, random.nextBool() ? 1.0f : -1.0f);

                    network.split (input, out.bands, block, &out.dry);

                    // The peak is kept over all chunks and both channels, so output that grows
                    // with time shows up in it.
                    for (auto& band : out.bands)
                        largest = std::max (largest, band.getMagnitude (0, block));
                }

                ASSERT_TRUE (std::isfinite (largest)) << rate << " Hz rate, top " << top;
                // Filters may overshoot full scale, so the bound is a loose 20 dB above it.
                ASSERT_LT (largest, 10.0f) << rate << " Hz rate, top " << top;
            }
}
} // namespace
} // namespace velmora::dsp
