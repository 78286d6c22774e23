#include "engine/dsp/SampleDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <random>

namespace velmora::dsp
{
namespace
{
TEST (SampleDelay, GivesWhatJucesDelayLineGivesAsTheDelayMoves)
{
    constexpr int maxDelay = 300;
    SampleDelay delay;
    delay.prepare (maxDelay);
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> reference;
    reference.prepare ({ 48000.0, 512, 2 });
    reference.setMaximumDelayInSamples (maxDelay);
    ASSERT_EQ (delay.getMaximumDelay(), reference.getMaximumDelayInSamples());

    std::mt19937 random (3);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::uniform_int_distribution<int> delays (-20, maxDelay + 20), lengths (1, 700);

    for (int block = 0; block < 60; ++block)
    {
        // Out-of-range delays are clamped alike; every tenth block only channel 0 runs, as a mono chunk does.
        const int d = block % 7 == 0 ? 0 : delays (random);
        delay.setDelay (d);
        reference.setDelay ((float) juce::jlimit (0, reference.getMaximumDelayInSamples(), d));
        const int channels = block % 10 == 9 ? 1 : 2;

        // Odd blocks go through in one call, in place every third time; even ones a sample a call.
        const int n = lengths (random);
        std::vector<float> in ((size_t) n), out ((size_t) n);
        for (int c = 0; c < channels; ++c)
        {
            for (auto& x : in)
                x = sample (random);
            if (block % 2 == 0)
            {
                for (int i = 0; i < n; ++i)
                    delay.process (c, in.data() + i, out.data() + i, 1);
            }
            else if (block % 3 == 0)
            {
                out = in;
                delay.process (c, out.data(), out.data(), n);
            }
            else
            {
                delay.process (c, in.data(), out.data(), n);
            }

            for (int i = 0; i < n; ++i)
            {
                reference.pushSample (c, in[(size_t) i]);
                ASSERT_EQ (out[(size_t) i], reference.popSample (c)) << "block " << block << " sample " << i << " channel " << c;
            }
        }

        if (block == 30)
        {
            delay.reset();
            reference.reset();
        }
    }
}
TEST (SampleDelay, KeepsADelaySetBeforeWithinASmallerMaximum)
{
    // A host prepares again at a lower rate while the delay still holds the
    // higher rate's latency: the delay reads at the new maximum, never past
    // the smaller ring.
    SampleDelay delay;
    delay.prepare (2000);
    delay.setDelay (2000);
    delay.prepare (100);
    EXPECT_EQ (delay.getDelay(), 100);

    std::vector<float> block (256, 0.0f);
    block[0] = 1.0f;
    delay.process (0, block.data(), block.data(), (int) block.size());

    for (int i = 0; i < (int) block.size(); ++i)
        ASSERT_EQ (block[(size_t) i], i == 100 ? 1.0f : 0.0f) << "sample " << i;
}
} // namespace
} // namespace velmora::dsp
