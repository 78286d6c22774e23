#pragma once

#include "engine/dsp/BandDynamics.h"
#include "engine/dsp/BandDynamicsKernel.h"

#include <array>
#include <vector>

namespace velmora::dsp
{
/**
    The six bands' dynamics side by side: the same detector, follower, curve,
    range, makeup, smoothing and lookahead as BandDynamics, with one SIMD lane
    per band and the bands' settings and state held lane by lane. On a CPU
    with AVX2 the lanes are one register, else two.

    A band that is off keeps its detector as it was and is only delayed, as
    BandDynamics::processDelayOnly does. exp, log and tanh are lane
    approximations, so a band's gain follows BandDynamics to within a few
    parts in ten million; everything else is the same arithmetic.

    Only prepare() allocates. The work per sample is the same whatever the
    signal: every lane runs every step and masks pick the results.
*/
class BandDynamicsBank
{
public:
    static_assert (numBands == BandLanes::bands && BandLanes::bands <= BandLanes::lanes);

    BandDynamicsBank();

    /** Sizes the lookahead ring for up to 10 ms at this rate, then resets. */
    void prepare (double sampleRate);

    /** Clears every band's detector, gain and ring. */
    void reset() noexcept;

    /** Loads one band's settings for the next chunk and switches it on
        (arguments as for BandDynamics::setParameters). */
    void setBand (int band, const BandSettings& settings, float blend, float detectorDrive, int lookahead, int dspVersion) noexcept;

    /** Switches a band off for the next chunk: it is only delayed. */
    void setBandOff (int band) noexcept;

    /** Runs the first numChannels (1 or 2) channels of each band buffer in
        place, delayed by the lookahead (capped to the ring), and writes each
        band's chunk meter (0 for a band that is off). */
    void process (juce::AudioBuffer<float>* bands, int numChannels, int numSamples, int lookahead, float* meters) noexcept;

    int getRingSize() const noexcept { return ringSize; }
    float getGain (int band) const noexcept { return lanes.gain[band]; }
    float getEnvelope (int band) const noexcept { return lanes.envelope[band]; }

private:
    void resetLane (int lane) noexcept;

    double sampleRate = 44100.0;
    std::array<BandSetup, numBands> setups;
    BandLanes lanes {};

    // Frames of two lane groups (left, right).
    std::vector<float> ring;
    int ringSize = 1;
    int writeIndex = 0;
};
} // namespace velmora::dsp
