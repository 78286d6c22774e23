#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace velmora::dsp
{
/** A 2x or 4x oversampler for up to two channels: the filters, arithmetic and
    latency of juce::dsp::Oversampling with maximum-quality polyphase IIR
    half-band stages, computed with both channels and both polyphase paths of
    a stage in one 4-lane SIMD register. It gives the same samples as the JUCE
    class at a fraction of the cost.

    Sized in prepare(); processSamplesUp() and processSamplesDown() never
    allocate. A block may have at most the prepared number of samples.
*/
class HalfBandOversampler
{
public:
    HalfBandOversampler();
    ~HalfBandOversampler();

    /** Builds 1 (2x) or 2 (4x) stages for blocks of up to maxBlockSize samples, then resets. */
    void prepare (int numStages, int maxBlockSize);

    /** Clears all filter state. */
    void reset() noexcept;

    /** The latency at the base rate, the same value juce::dsp::Oversampling reports. */
    float getLatencyInSamples() const noexcept { return latency; }

    int getOversamplingFactor() const noexcept { return factor; }

    /** Upsamples the block's channels (1 or 2); returns the oversampled block,
        which may be processed in place before processSamplesDown(). */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Downsamples the last upsampled block into the given block, which has
        the channels and samples given to processSamplesUp(). */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    struct Stage;

private:
    std::vector<Stage> stages;
    float latency = 0.0f;
    int factor = 1;
    int maxBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (HalfBandOversampler)
};
} // namespace velmora::dsp
