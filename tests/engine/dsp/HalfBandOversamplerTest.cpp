/*
 * Holds HalfBandOversampler to the exact output of juce::dsp::Oversampling, and checks that a
 * reset leaves no ringing behind. Both oversamplers get the same noise, go up, are shaped in place
 * and come down again, with a comparison after each direction. Their filter state runs on from
 * block to block, so one difference can show up in later blocks too.
 */
#include "engine/dsp/HalfBandOversampler.h"

#include "engine/dsp/HarmonicShaper.h"

#include <gtest/gtest.h>

namespace velmora::dsp
{
namespace
{
/** Runs the same blocks through HalfBandOversampler and juce::dsp::Oversampling,
    shaping the oversampled signal in between as the harmonics engine does. */
void expectSameAsJuce (int stages, int channels, const std::vector<int>& blockSizes)
{
    constexpr int maxBlock = 512;
    HalfBandOversampler fast;
    fast.prepare (stages, maxBlock);
    // The second argument is the exponent of the factor, so 1 stage means 2x and 2 stages mean 4x.
    // The last two ask for the high-quality filters and no rounding of the latency to whole
    // samples.
    juce::dsp::Oversampling<float> reference (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (maxBlock);

    EXPECT_EQ (fast.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (fast.getOversamplingFactor(), (int) reference.getOversamplingFactor());

    juce::Random random (stages * 10 + channels);
    juce::AudioBuffer<float> a (channels, maxBlock), b (channels, maxBlock);
    int blockIndex = 0;

    for (int round = 0; round < 20; ++round)
    {
        for (int n : blockSizes)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    a.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            // Both processors overwrite their block, so each needs its own copy of the input.
            b.makeCopyOf (a, true);

            juce::dsp::AudioBlock<float> fastBlock (a.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
            juce::dsp::AudioBlock<float> referenceBlock (b.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
            auto fastUp = fast.processSamplesUp (fastBlock);
            auto referenceUp = reference.processSamplesUp (referenceBlock);
            ASSERT_EQ (fastUp.getNumSamples(), referenceUp.getNumSamples());

            for (int c = 0; c < channels; ++c)
            {
                for (size_t i = 0; i < fastUp.getNumSamples(); ++i)
                    ASSERT_EQ (fastUp.getSample (c, (int) i), referenceUp.getSample (c, (int) i)) << "up, block " << blockIndex;

                // processSamplesDown() takes no oversampled input; it reads the block that
                // processSamplesUp() returned, so the shaping must happen in that memory and
                // before the way down. Sharing one shaper leaves the oversamplers as the source of
                // any difference.
                applyHarmonicShaper (fastUp.getChannelPointer ((size_t) c), (int) fastUp.getNumSamples(), 6.0f, std::tanh (6.0f), 1.0f);
                applyHarmonicShaper (referenceUp.getChannelPointer ((size_t) c), (int) referenceUp.getNumSamples(), 6.0f, std::tanh (6.0f), 1.0f);
            }

            fast.processSamplesDown (fastBlock);
            reference.processSamplesDown (referenceBlock);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "down, block " << blockIndex;

            ++blockIndex;
        }

        // Resetting both midway makes the remaining nine rounds check that they restart from the
        // same state.
        if (round == 10)
        {
            fast.reset();
            reference.reset();
        }
    }
}

TEST (HalfBandOversampler, GivesTheSameSamplesAsJuceAt2x) { expectSameAsJuce (1, 2, { 512, 37, 1, 256 }); }
TEST (HalfBandOversampler, GivesTheSameSamplesAsJuceAt4x) { expectSameAsJuce (2, 2, { 512, 37, 1, 256 }); }
TEST (HalfBandOversampler, GivesTheSameSamplesAsJuceForMono) { expectSameAsJuce (2, 1, { 512, 100 }); }

TEST (HalfBandOversampler, ResetSilencesEveryStage)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (2, 64);
    juce::AudioBuffer<float> buffer (2, 64);

    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, i % 2 == 0 ? 1.0f : -1.0f);

    juce::dsp::AudioBlock<float> block (buffer);
    oversampler.processSamplesUp (block);
    oversampler.processSamplesDown (block);

    oversampler.reset();
    buffer.clear();
    auto up = oversampler.processSamplesUp (block);
    // A default Range runs from 0 to 0, so a single nonzero sample in either channel would make it
    // differ.
    EXPECT_EQ (up.findMinAndMax(), juce::Range<float>());
    oversampler.processSamplesDown (block);
    EXPECT_EQ (block.findMinAndMax(), juce::Range<float>());
}
} // namespace
} // namespace velmora::dsp
