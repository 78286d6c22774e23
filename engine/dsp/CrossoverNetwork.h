#pragma once

#include "engine/ParameterIds.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace velmora::dsp
{
/**
    Splits a chunk into six bands at five crossover frequencies with fourth-order
    Linkwitz-Riley filters in a cascade, and gives every band (and the dry
    signal) the all-pass responses of the crossovers it does not pass through,
    so the six bands sum to the dry signal with a flat magnitude.

    Band 1 = LP1 then AP2..AP5; band b (2..5) = HP1..HP(b-1), LP b, AP(b+1)..AP5;
    band 6 = HP1..HP5; the dry signal = AP1..AP5.

    The result is sample for sample what juce::dsp::LinkwitzRileyFilter gives
    when every filter of that structure runs on its own, but computed in one
    per-sample pass: the low-pass and high-pass of a crossover share their
    first state-variable section, and both channels, the dry path and the
    all-passes of several bands share SIMD lanes.

    prepare() sizes nothing on the heap; split() never allocates.
*/
class CrossoverNetwork
{
public:
    static constexpr float lowestFrequency = 20.0f;
    static constexpr float highestFrequency = 20000.0f;
    static constexpr float minimumSpacing = 20.0f;

    /** No crossover goes above this fraction of the sample rate: closer to
        half the rate the filters stop being stable in single precision. */
    static constexpr double highestFractionOfRate = 0.45;

    CrossoverNetwork();

    /** Takes the sample rate (at most two channels are used) and resets. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clamps five frequencies in Hz (see clampFrequencies) and moves every filter there. */
    void setFrequencies (const float* frequencies) noexcept;

    /** The frequencies in use after the clamp, crossover 1 first. */
    float getFrequency (int index) const noexcept { return frequencies[index]; }

    /** The frequencies the network uses for the requested ones at a sample
        rate: at least 20 Hz, each at least 20 Hz above the one below it, at
        most 20000 Hz unless pushed up by its neighbour, and never above
        0.45 x the rate (the top one sits there and the others keep their
        20 Hz steps below it). */
    static void clampFrequencies (const float* requested, float* result, double sampleRate) noexcept;

    /** Splits the first min (channels, 2) channels of input (numSamples of
        them) into the six band buffers, each of which has at least two
        channels of numSamples. When dry is given, its first channels are
        passed in place through the five all-pass responses of the bands, so
        a neutral band chain gives back the dry signal exactly. For a mono
        chunk the second channel's state is left as it was. */
    void split (const juce::AudioBuffer<float>& input,
                juce::AudioBuffer<float>* bands,
                int numSamples,
                juce::AudioBuffer<float>* dry) noexcept;

    /** Clears every filter's state. */
    void reset() noexcept;

    /** The state-variable section coefficients that JUCE's Linkwitz-Riley
        filter derives from a cutoff, computed the same way. */
    struct Coefficients
    {
        float g = 0.0f, r2 = 0.0f, h = 0.0f;
    };

    static Coefficients coefficientsFor (float cutoff, double sampleRate) noexcept;

private:
    // Four lanes of state for one kind of filter section at one crossover.
    struct alignas (16) Lanes
    {
        float s1[4] {};
        float s2[4] {};
    };

    // At crossover k: the shared first section of LP k / HP k (lanes 0-1)
    // with the dry all-pass (lanes 2-3); the all-passes of bands 1-2 and 3-4;
    // and the second sections of LP k (lanes 0-1) and HP k (lanes 2-3).
    struct Stage
    {
        Lanes first, bandsA, bandsB, second;
    };

    void processStereo (const float* inL, const float* inR, float* dryL, float* dryR, float* const* bandL, float* const* bandR, int numSamples) noexcept;

    double sampleRate = 44100.0, coefficientsRate = 0.0;
    float frequencies[numCrossovers] { 20.0f, 40.0f, 60.0f, 80.0f, 100.0f };
    Coefficients coefficients[numCrossovers];
    Stage stages[numCrossovers];

    JUCE_DECLARE_NON_COPYABLE (CrossoverNetwork)
};
} // namespace velmora::dsp
