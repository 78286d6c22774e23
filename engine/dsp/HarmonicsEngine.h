#pragma once

#include "engine/EngineSettings.h"
#include "engine/dsp/HalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace velmora::dsp
{
/** The first harmonics stage: per-band saturation ahead of the band dynamics.

    Once per chunk, beginChunk() advances the drive and works out whether the
    bands are saturated audibly and whether that happens oversampled. In
    "Detector Only" mode the drive only reaches the band detectors (see
    getDetectorDrive()); in "Audible Pre-Sat" mode processBand() runs each band
    through the tanh shaper (inside the band's 2x or 4x oversampler when asked),
    a DC blocker, the loudness compensation and a crossfade against the clean
    band that follows mode switches.

    Everything is sized in prepare(); the other calls never allocate.
*/
class HarmonicsEngine
{
public:
    HarmonicsEngine();
    ~HarmonicsEngine();

    /** Builds all twelve oversamplers and sizes the buffers, then resets. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the oversamplers and the DC blockers. The smoothers keep running. */
    void reset() noexcept;

    bool isPrepared() const noexcept { return oversamplers4x[0] != nullptr; }

    /** Latency in samples of the 2x and 4x oversamplers (0 until prepared). */
    int getLatency2x() const noexcept { return latency2x; }
    int getLatency4x() const noexcept { return latency4x; }

    /** The oversampler's share of the engine latency for these settings: the
        latency of the chosen factor in "Audible Pre-Sat" with low latency off,
        otherwise 0. It does not depend on the drive, so the reported latency
        stays put while the drive moves. */
    int getOversamplerLatency (const EngineSettings& settings) const noexcept;

    /** Per-chunk set-up: steps the drive, compensation and crossfade smoothers
        over numSamples (at most the prepared block size) and decides which
        paths run. Call once per chunk, before processBand() and
        getDetectorDrive(). */
    void beginChunk (const EngineSettings& settings, int numSamples) noexcept;

    /** True when this chunk's bands go through processBand(). */
    bool isAudiblePathActive() const noexcept { return audiblePath; }

    /** True when this chunk's audible path runs inside the oversamplers. */
    bool isOversampled() const noexcept { return oversampled; }

    /** The drive h of the current chunk, 0..1. */
    float getDrive() const noexcept { return drive; }

    /** The drive of a band's detector for this chunk: 5h in "Detector Only"
        mode, else 0. */
    float getDetectorDrive() const noexcept { return detectorDrive; }

    /** Audible pre-saturation of one band, in place, for the chunk set up by
        the last beginChunk(). numChannels is 1 or 2; the buffer holds at
        least numSamples samples. Does nothing unless the audible path runs. */
    void processBand (int bandIndex, juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Oversampler = HalfBandOversampler;

    static void prepareOversampler (std::unique_ptr<Oversampler>& oversampler, int stages, int maxBlockSize);
    void saturate (int bandIndex, juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    Smoother driveSmoother, audibleMixSmoother, compSmoother;
    std::vector<float> audibleMixRamp, compGainRamp;
    juce::AudioBuffer<float> cleanBuffer;

    std::array<std::unique_ptr<Oversampler>, numBands> oversamplers2x, oversamplers4x;
    int latency2x = 0, latency4x = 0;

    float dcX1[numBands][2] = {};
    float dcY1[numBands][2] = {};
    float dcCoeffV2 = 0.995f;

    // Set by beginChunk() for the chunk in hand.
    int chunkLength = 0;
    float drive = 0.0f, shaperGain = 1.0f, shaperNorm = 1.0f, shaperWet = 1.0f;
    float normalisedGain = std::numeric_limits<float>::quiet_NaN(); // the gain shaperNorm belongs to
    float dcPole = 0.995f, detectorDrive = 0.0f;
    bool audiblePath = false, oversampled = false;
    int oversamplingChoice = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicsEngine)
};
} // namespace velmora::dsp
