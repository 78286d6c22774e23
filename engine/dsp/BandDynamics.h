#pragma once

#include "engine/EngineSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <vector>

namespace velmora::dsp
{
/** What one band's settings make of its detector and curve for a chunk: the
    settings themselves and the coefficients derived from them. The
    exponentials are only recomputed when their settings change. */
struct BandSetup
{
    float thresh = -18.0f, ratio = 4.0f, knee = 0.0f, attack = 10.0f, release = 120.0f;
    float makeup = 0.0f, range = 60.0f;
    bool upward = false;
    float blend = 1.0f, detHpfHz = 0.0f, detectorDrive = 0.0f;
    int lookaheadSamples = 0;

    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    bool hpfEnabled = false;
    float hpfCoeff = 0.0f;
    float detectorNorm = 1.0f, detectorWet = 1.0f;

    // The curve's slope, and the follower levels between which the curve is not flat.
    float slope = -0.75f, flatBelow = -1.0f, flatAbove = std::numeric_limits<float>::infinity();

    int dspVersion = 2;

    /** Recomputed in full on the next load (a new sample rate). */
    bool valid = false;

    /** Takes one band's settings for the next chunk; see BandDynamics::setParameters. */
    void load (const BandSettings& band, float blend, float detectorDrive, int lookahead, int maxLookahead, int dspVersion, double sampleRate) noexcept;

    /** True when load() with these arguments would change nothing. */
    bool holds (const BandSettings& band, float blend, float detectorDrive, int lookahead, int maxLookahead, int dspVersion) const noexcept;

    /** The curve's slope for a ratio. */
    static float slopeFor (float ratio) noexcept;
};

/**
    The dynamics of one band: a stereo-linked detector (optional high-pass on
    the detector, RMS and peak measures blended, optional drive of the
    measured level), an attack/release follower, a soft-knee static curve for
    downward compression above the threshold or upward lift below it, a range
    limit, makeup, gain smoothing, and a lookahead ring that delays the band's
    audio behind its detector.

    The engine loads the parameters once per chunk with setParameters() and
    then runs processChunk() (or processDelayOnly() for a band that is off).
    Only prepare() allocates.
*/
class BandDynamics
{
public:
    BandDynamics();

    /** Sizes the lookahead ring for up to 10 ms at this rate, then resets. */
    void prepare (double sampleRate);

    /** Clears the detector, the gain and the ring. */
    void reset() noexcept;

    /** Loads one band's settings for the next chunk.
        @param blend            this chunk's detector blend, 0 = RMS .. 1 = peak
        @param detectorDrive    the drive of the detector level (0 = none)
        @param lookahead        the lookahead in samples, capped to what the ring holds
        @param dspVersion       1 weights the driven level fully, 2 fades it in with the drive */
    void setParameters (const BandSettings& band, float blend, float detectorDrive, int lookahead, int dspVersion) noexcept;

    /** One frame (left, right; right is ignored for mono), in place. Returns
        this frame's gain change in dB, without makeup and smoothing. */
    float processFrame (float* frame, int numChannels) noexcept;

    /** Runs the first numChannels (1 or 2) channels of the band through
        processFrame() and returns the chunk's gain-change meter: the largest
        lift of an upward band, the deepest cut of a downward one, else 0. */
    float processChunk (juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept;

    /** Delays the band by the lookahead without touching the detector, so a
        band switched back on resumes where it stopped. */
    void processDelayOnly (juce::AudioBuffer<float>& band, int numChannels, int numSamples, int lookahead) noexcept;

    /** The static curve: gain change in dB (0 or negative) for a level
        overDb above the threshold at a ratio and a knee width in dB. */
    static float computeGainChangeDb (float overDb, float ratio, float kneeDb) noexcept;

    int getLookaheadSamples() const noexcept { return setup.lookaheadSamples; }
    int getRingSize() const noexcept { return ringSize; }
    float getAttackCoeff() const noexcept { return setup.attackCoeff; }
    float getReleaseCoeff() const noexcept { return setup.releaseCoeff; }
    float getHpfCoeff() const noexcept { return setup.hpfCoeff; }
    bool isHpfEnabled() const noexcept { return setup.hpfEnabled; }
    float getGain() const noexcept { return state.gain; }
    float getEnvelope() const noexcept { return state.envelope; }
    float getMeanSquare() const noexcept { return state.meanSquare; }

    /** The soft-knee curve for a slope: the gain change in dB at overDb above the threshold. */
    static float curve (float overDb, float slope, float kneeDb) noexcept;

    /** The RMS measure's and the gain smoothing's coefficients at a rate. */
    static float rmsCoefficientFor (double sampleRate) noexcept;
    static float gainSmoothCoefficientFor (double sampleRate) noexcept;

    /** The ring's length in frames at a rate: 10 ms and a little. */
    static int ringSizeFor (double sampleRate) noexcept;

private:
    void ringStep (float* frame, int numChannels) noexcept;

    double sampleRate = 44100.0;
    BandSetup setup;
    float rmsCoeff = 0.0f, gainSmoothCoeff = 0.0f;
    // What runs on from frame to frame; the chunk loop keeps a copy in registers.
    struct State
    {
        float meanSquare = 0.0f, envelope = 0.0f, gain = 1.0f;
        float hpfX1[2] {}, hpfY1[2] {};

        // The target gain of the last frame, so a frame with the same gain
        // change skips the power.
        float lastTargetDb = 0.0f, lastTarget = 1.0f;
    };

    float runFrame (float* frame, int numChannels, State& s) const noexcept;

    State state;

    std::vector<float> ring;
    int ringSize = 1;
    int writeIndex = 0;
};
} // namespace velmora::dsp
