/*
 * Checks the audio Exciter returns and the level gain it reports, for sines, silence and
 * non-finite samples. Signals are cut into chunks and passed to process(), which works in place.
 * An Exciter carries its gain, amount glide and filter state from one call to the next, so
 * prepare() comes first and the order of runs on one instance matters. Where chunk length or
 * channel count is at stake, separate instances get the same input and must agree exactly.
 */
#include "engine/dsp/Exciter.h"

#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::dsp
{
namespace
{
using namespace velmora::test;

/** Runs a signal (the same on both channels) through an exciter in chunks of
    the given size; returns channel 0. */
std::vector<float> excite (Exciter& exciter, const std::vector<float>& input, float amount, int chunkSize, int channels = 2)
{
    // Sized for a full chunk; a shorter last one fills the front and process() gets the true count
    // n. For 9600 samples in chunks of 512 the nineteenth chunk holds 384.
    juce::AudioBuffer<float> chunk (channels, chunkSize);
    std::vector<float> output (input.size());
    const int total = (int) input.size();

    for (int pos = 0; pos < total; pos += chunkSize)
    {
        const int n = std::min (chunkSize, total - pos);

        for (int c = 0; c < channels; ++c)
            chunk.copyFrom (c, 0, input.data() + pos, n);

        exciter.process (chunk, channels, n, amount);
        std::copy (chunk.getReadPointer (0), chunk.getReadPointer (0) + n, output.begin() + pos);
    }

    return output;
}

TEST (Exciter, AmountZeroAtRestLeavesTheAudioAndTheLevelGainAlone)
{
    Exciter exciter;
    exciter.prepare (48000.0);
    const auto sine = makeSine (300.0, 48000.0, 48000, 0.05f);

    excite (exciter, sine, 1.0f, 512);
    const float excitedGain = exciter.getLevelGain();
    ASSERT_NE (excitedGain, 1.0f);

    // The amount glides down over 50 ms; after that the exciter is out of the way.
    excite (exciter, sine, 0.0f, 512);
    // Read after a full second at amount 0, well past the glide. The next run must leave the gain
    // where it stopped, which need not be 1.
    const float restingGain = exciter.getLevelGain();
    const auto output = excite (exciter, sine, 0.0f, 512);

    EXPECT_EQ (output, sine);
    EXPECT_EQ (exciter.getLevelGain(), restingGain);
}

TEST (Exciter, LevelGainStopsAtItsClamps)
{
    struct Case
    {
        float amplitude;
        float expectedGain;
    };

    // A quiet low tone gains more than 6 dB of harmonics; a tone far above full
    // scale is squashed by more than 6 dB.
    for (const auto& c : { Case { 0.01f, Exciter::minLevelGain }, Case { 4.0f, Exciter::maxLevelGain } })
    {
        Exciter exciter;
        exciter.prepare (48000.0);
        // The loop below copies a fixed 512 samples, so the length must stay a multiple of 512 or
        // the last copy would read past the end.
        const auto tone = makeSine (100.0, 48000.0, 192 * 512, c.amplitude);
        juce::AudioBuffer<float> chunk (2, 512);
        float lowest = 10.0f, highest = 0.0f;

        for (int pos = 0; pos < (int) tone.size(); pos += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                chunk.copyFrom (ch, 0, tone.data() + pos, 512);

            exciter.process (chunk, 2, 512, 1.0f);
            // Tracked after each chunk, since a passing overshoot beyond a clamp would not show in
            // the final gain.
            lowest = std::min (lowest, exciter.getLevelGain());
            highest = std::max (highest, exciter.getLevelGain());
        }

        EXPECT_NEAR (exciter.getLevelGain(), c.expectedGain, 1.0e-4f) << c.amplitude;
        EXPECT_GE (lowest, Exciter::minLevelGain);
        EXPECT_LE (highest, Exciter::maxLevelGain);
    }
}

TEST (Exciter, LevelMatchingBringsASteadyToneBackToItsInputLevel)
{
    for (float amount : { 0.3f, 0.7f, 1.0f })
    {
        Exciter exciter;
        exciter.prepare (48000.0);
        const auto tone = makeSine (1000.0, 48000.0, 96000, 0.9f);
        const auto output = excite (exciter, tone, amount, 512);

        // The first second is left for settling. The ratio is one of mean squares, so its dB value
        // is halved to give a level difference.
        EXPECT_NEAR (toDb (meanSquare (output.data() + 48000, 48000) / meanSquare (tone.data() + 48000, 48000)) / 2.0, 0.0, 0.1)
            << amount;
        // The third harmonic shows that the tone was really shaped, so the level does not match
        // merely because nothing happened.
        EXPECT_GT (toneAmplitude (output.data() + 48000, 48000, 3000.0, 48000.0), 1.0e-3) << amount;
    }
}

TEST (Exciter, TimeBehaviourDoesNotDependOnTheChunkLength)
{
    // A quarter of a second of a steady tone that the level matching pulls down
    // hard; with a per-chunk step the gain would land anywhere from 0.50 (small
    // chunks) to 0.77 (4096-sample chunks).
    const auto tone = makeSine (150.0, 48000.0, 12000, 0.05f);

    Exciter reference;
    reference.prepare (48000.0);
    const auto expected = excite (reference, tone, 1.0f, 512);
    const float expectedGain = reference.getLevelGain();
    // The gain must have moved clearly away from 1, or equal gains at all chunk lengths would
    // prove little.
    EXPECT_LT (expectedGain, 0.9f);

    // Lengths such as 100 and 441 cut the 512-sample window at shifting places, and 4096 spans
    // eight windows in one call.
    for (int chunkSize : { 32, 64, 100, 128, 256, 441, 1000, 1024, 2048, 4096 })
    {
        Exciter exciter;
        exciter.prepare (48000.0);
        const auto output = excite (exciter, tone, 1.0f, chunkSize);

        EXPECT_EQ (exciter.getLevelGain(), expectedGain) << chunkSize;
        EXPECT_EQ (output, expected) << chunkSize;
    }
}

TEST (Exciter, WindowKeepsItsLengthInTimeAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        Exciter exciter;
        exciter.prepare (rate);
        // The length scales with the rate: 44100 gives 470.4, rounded to 470, and 192000 gives
        // 2048.
        EXPECT_EQ (exciter.getWindowLength(), juce::roundToInt (rate * 512.0 / 48000.0)) << rate;
    }
}

TEST (Exciter, MonoMatchesTheLeftChannelOfStereo)
{
    Exciter mono, stereo;
    mono.prepare (48000.0);
    stereo.prepare (48000.0);
    const auto tone = makeSine (700.0, 48000.0, 9600, 0.4f);

    EXPECT_EQ (excite (mono, tone, 0.8f, 512, 1), excite (stereo, tone, 0.8f, 512, 2));
}

TEST (Exciter, ResetRestoresUnityGainAndClearsTheToneFilter)
{
    Exciter exciter;
    exciter.prepare (48000.0);
    excite (exciter, makeSine (100.0, 48000.0, 48000, 0.01f), 1.0f, 512);
    ASSERT_LT (exciter.getLevelGain(), 0.6f);

    exciter.reset();
    EXPECT_EQ (exciter.getLevelGain(), 1.0f);

    const auto output = excite (exciter, std::vector<float> (512, 0.0f), 1.0f, 512);
    for (float sample : output)
        ASSERT_EQ (sample, 0.0f);
}

TEST (Exciter, NonFiniteSamplesBecomeSilenceAndTheStageRecovers)
{
    Exciter exciter;
    exciter.prepare (48000.0);
    auto input = makeSine (500.0, 48000.0, 4800, 0.3f);
    input[100] = std::numeric_limits<float>::infinity();
    input[101] = std::numeric_limits<float>::quiet_NaN();

    const auto output = excite (exciter, input, 1.0f, 512);

    for (float sample : output)
        ASSERT_TRUE (std::isfinite (sample));

    EXPECT_TRUE (std::isfinite (exciter.getLevelGain()));
    // Finite output alone would also pass if the stage had gone silent for good. The second half
    // holds 25 whole cycles of 500 Hz.
    EXPECT_GT (toneAmplitude (output.data() + 2400, 2400, 500.0, 48000.0), 0.1);
}
} // namespace
} // namespace velmora::dsp
