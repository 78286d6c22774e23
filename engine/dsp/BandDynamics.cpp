/*
 * Computes one band's compressor or upward-expansion gain and applies it to the audio. BandSetup
 * caches the settings with the values derived from them, while State carries the detector,
 * envelope and gain from frame to frame. Each frame runs through runFrame, which turns the
 * undelayed input into a smoothed gain, and then through ringStep, which delays the audio so that
 * the gain moves ahead of it. prepare sizes the ring and comes before any parameters are loaded,
 * because the lookahead is clamped to that size.
 */
#include "engine/dsp/BandDynamics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::dsp
{
namespace
{
float coefficientForMs (float ms, float sr) noexcept
{
    // One-pole coefficient: 10 ms at 48000 Hz spans 480 samples and gives exp(-1/480), about
    // 0.998. A time of zero gives 0, which makes the follower jump straight to its input.
    const float seconds = ms * 0.001f;
    return seconds > 0.0f ? std::exp (-1.0f / (sr * seconds)) : 0.0f;
}
} // namespace

BandDynamics::BandDynamics() = default;

float BandDynamics::rmsCoefficientFor (double rate) noexcept
{
    // A 50 ms time constant for the mean square, independent of the attack and release settings.
    return std::exp (-1.0f / ((float) rate * 0.05f));
}

float BandDynamics::gainSmoothCoefficientFor (double rate) noexcept
{
    return std::exp (-1.0f / ((float) rate * 0.02f));
}

int BandDynamics::ringSizeFor (double rate) noexcept
{
    // 10 ms of slots plus 4 spare: 48000 Hz gives 484, so the longest lookahead is 483 samples.
    return (int) std::ceil (0.01 * rate) + 4;
}

void BandDynamics::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    ringSize = ringSizeFor (sampleRate);
    // Two floats per slot, left and right interleaved.
    ring.assign ((size_t) (2 * ringSize), 0.0f);

    rmsCoeff = rmsCoefficientFor (sampleRate);
    gainSmoothCoeff = gainSmoothCoefficientFor (sampleRate);
    // The cached coefficients depend on the sample rate, which load does not compare, so the next
    // load has to recompute them all.
    setup.valid = false;

    reset();
}

void BandDynamics::reset() noexcept
{
    // The setup is kept, so processing can go on with the same settings after a reset in
    // mid-stream.
    state = State {};
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
}

void BandSetup::load (const BandSettings& band, float chunkBlend, float drive, int lookahead, int maxLookahead, int version, double sampleRate) noexcept
{
    // Both comparisons need the previous values, so they come before the fields are overwritten.
    const bool curveChanged = band.thresh != thresh || band.knee != knee || band.range != range || band.upward != upward || band.ratio != ratio || ! valid;
    const bool timesChanged = band.attack != attack || band.release != release || band.detHpfHz != detHpfHz || ! valid;

    thresh = band.thresh;
    ratio = band.ratio;
    knee = band.knee;
    attack = band.attack;
    release = band.release;
    makeup = band.makeup;
    range = band.range;
    upward = band.upward;
    detHpfHz = band.detHpfHz;
    blend = chunkBlend;
    lookaheadSamples = std::clamp (lookahead, 0, maxLookahead);

    // The exponentials only change with their parameters, so a chunk whose
    // settings hold still computes none of them.
    const auto sr = (float) sampleRate;

    if (timesChanged)
    {
        attackCoeff = coefficientForMs (attack, sr);
        releaseCoeff = coefficientForMs (release, sr);
        // A cutoff of 1 Hz or less switches the detector's high-pass off.
        hpfEnabled = detHpfHz > 1.0f;
        if (hpfEnabled)
            hpfCoeff = std::exp (-6.2831855f * detHpfHz / sr);
    }

    if (drive != detectorDrive || ! valid)
    {
        detectorDrive = drive;
        // Dividing by this maps a level of 1 back to 1 after the tanh, whatever the drive.
        if (detectorDrive > 0.0f)
            detectorNorm = std::tanh (detectorDrive + 1.0f);
    }

    dspVersion = version;
    // From version 2 the saturation fades in over drives of 0 to 0.5, so a drive of 0.25 mixes in
    // half of it. Earlier versions use the shaped level in full for any drive above 0.
    detectorWet = dspVersion >= 2 ? std::clamp (detectorDrive / 5.0f / 0.1f, 0.0f, 1.0f) : 1.0f;

    if (curveChanged)
    {
        slope = slopeFor (ratio);

        // Where the curve is flat the gain change is 0 whatever the exact
        // level, so the follower output is compared there without taking its
        // logarithm. The curve is continuous, so the comparison's rounding
        // cannot matter.
        const float flatEdgeDb = knee < 0.01f ? 0.0f : 0.5f * knee;
        // With threshold -20 dB and knee 6 dB the curve is flat below -23 dB, a level of about
        // 0.071. A negative range gives a nonzero result even on the flat part, so -1 and infinity
        // then turn the shortcut off.
        flatBelow = ! upward && range >= 0.0f ? (float) std::pow (10.0, 0.05 * ((double) thresh - flatEdgeDb)) : -1.0f;
        flatAbove = upward && range >= 0.0f ? (float) std::pow (10.0, 0.05 * ((double) thresh + flatEdgeDb)) : std::numeric_limits<float>::infinity();
    }

    valid = true;
}

bool BandSetup::holds (const BandSettings& band, float chunkBlend, float drive, int lookahead, int maxLookahead, int version) const noexcept
{
    // Compares the clamped lookahead, as that is what load stores; a request beyond the maximum
    // would otherwise never match.
    return valid && band.thresh == thresh && band.ratio == ratio && band.knee == knee && band.attack == attack && band.release == release
           && band.makeup == makeup && band.range == range && band.upward == upward && band.detHpfHz == detHpfHz && chunkBlend == blend
           && drive == detectorDrive && std::clamp (lookahead, 0, maxLookahead) == lookaheadSamples && version == dspVersion;
}

void BandDynamics::setParameters (const BandSettings& band, float chunkBlend, float drive, int lookahead, int dspVersion) noexcept
{
    setup.load (band, chunkBlend, drive, lookahead, ringSize - 1, dspVersion, sampleRate);
}

float BandSetup::slopeFor (float r) noexcept
{
    // Gain change in dB per dB over the threshold: 4:1 gives -0.75. The floor on the ratio keeps
    // the slope just below 0 for ratios of 1 or less and prevents a division by zero.
    return 1.0f / std::max (1.0001f, r) - 1.0f;
}

float BandDynamics::curve (float overDb, float s, float kneeDb) noexcept
{
    if (kneeDb < 0.01f)
        return overDb > 0.0f ? s * overDb : 0.0f;

    if (2.0f * overDb < -kneeDb)
        return 0.0f;

    if (2.0f * overDb > kneeDb)
        return s * overDb;

    // The quadratic meets both straight parts. With slope -0.75 and a 6 dB knee it gives 0 at -3
    // dB, -0.5625 dB at the threshold and -2.25 dB at +3 dB, the same as the line above the knee.
    const float x = overDb + kneeDb * 0.5f;
    return s * x * x / (2.0f * kneeDb);
}

// The downward curve alone, without the range limit, makeup or smoothing.
float BandDynamics::computeGainChangeDb (float overDb, float r, float kneeDb) noexcept
{
    return curve (overDb, BandSetup::slopeFor (r), kneeDb);
}

void BandDynamics::ringStep (float* frame, int numChannels) noexcept
{
    auto* slot = ring.data() + 2 * writeIndex;
    slot[0] = frame[0];
    // Mono fills both halves, so the right side of a slot never keeps an older sample.
    slot[1] = numChannels > 1 ? frame[1] : frame[0];

    if (++writeIndex >= ringSize)
        writeIndex = 0;

    // writeIndex is already one past the new frame, hence the extra 1. In a 484-slot ring, a frame
    // written to slot 2 with a lookahead of 5 gives -3, which wraps to slot 481. One wrap is
    // enough because the lookahead stays below ringSize.
    int readIndex = writeIndex - setup.lookaheadSamples - 1;
    if (readIndex < 0)
        readIndex += ringSize;

    const auto* delayed = ring.data() + 2 * readIndex;
    frame[0] = delayed[0];
    if (numChannels > 1)
        frame[1] = delayed[1];
}

// Inlined into the chunk loop, where the state lives in registers.
inline float BandDynamics::runFrame (float* frame, int numChannels, State& s) const noexcept
{
    const int channels = std::min (numChannels, 2);
    float peak = 0.0f, sumOfSquares = 0.0f;

    for (int k = 0; k < channels; ++k)
    {
        const float x = frame[k];
        float d = x;

        if (setup.hpfEnabled)
        {
            // The filtered sample feeds only the detector; the frame itself stays unfiltered.
            d = setup.hpfCoeff * (s.hpfY1[k] + x - s.hpfX1[k]);
            s.hpfX1[k] = x;
            s.hpfY1[k] = d;
        }

        // The louder channel sets the peak and both share one envelope, so they receive the same
        // gain and the stereo balance holds.
        peak = std::max (peak, std::abs (d));
        sumOfSquares += d * d;
    }

    // Exact for one or two channels.
    const float frameMeanSquare = channels > 1 ? sumOfSquares * 0.5f : sumOfSquares;
    s.meanSquare = (s.meanSquare - frameMeanSquare) * rmsCoeff + frameMeanSquare;

    // A pure peak or pure RMS blend needs only one of the two measures: the
    // other is multiplied by exactly 0.
    float level;
    if (setup.blend == 1.0f)
        level = peak;
    else if (setup.blend == 0.0f)
        level = std::sqrt (s.meanSquare + 1.0e-12f);
    else
        level = std::sqrt (s.meanSquare + 1.0e-12f) * (1.0f - setup.blend) + peak * setup.blend;

    if (setup.detectorDrive > 0.0f)
    {
        const float shaped = std::tanh ((setup.detectorDrive + 1.0f) * level) / setup.detectorNorm;
        level = setup.detectorWet >= 1.0f ? shaped : level + (shaped - level) * setup.detectorWet;
    }

    // Chosen by index, not by a branch the signal would make unpredictable.
    const float coeffs[2] = { setup.releaseCoeff, setup.attackCoeff };
    const float c = coeffs[level > s.envelope ? 1 : 0];
    s.envelope = (s.envelope - level) * c + level;

    float g = 0.0f;

    if (s.envelope > setup.flatBelow && s.envelope < setup.flatAbove)
    {
        // 20 log10 (x), through the natural logarithm, which is much cheaper.
        const float over = 8.6858896f * std::log (std::max (1.0e-6f, s.envelope)) - setup.thresh;

        if (setup.upward)
        {
            // The curve is mirrored for levels under the threshold. At 10 dB below it, a 2:1 ratio
            // with no knee gives +5 dB, limited by the range and never more than 30 dB.
            const float cap = setup.range > 30.0f ? 30.0f : setup.range;
            g = std::min (cap, -curve (-over, setup.slope, setup.knee));
        }
        else
        {
            // The range limits the cut: 20 dB over at 4:1 asks for -15 dB, but a range of 12 stops
            // it at -12.
            g = std::max (-setup.range, curve (over, setup.slope, setup.knee));
        }
    }

    const float targetDb = g + setup.makeup;
    // The exponential is computed only when the target moves, which spares it while the level
    // stays on the flat part.
    if (targetDb != s.lastTargetDb)
    {
        s.lastTargetDb = targetDb;
        s.lastTarget = std::exp (0.11512925f * targetDb); // 10^(targetDb / 20), cheaper than the power
    }

    s.gain = (s.gain - s.lastTarget) * gainSmoothCoeff + s.lastTarget;
    // Returned without makeup or smoothing, so the meter shows only what the curve asked for.
    return g;
}

float BandDynamics::processFrame (float* frame, int numChannels) noexcept
{
    // Detection has to come first, since ringStep replaces the frame with the delayed one.
    const float g = runFrame (frame, numChannels, state);

    if (setup.lookaheadSamples > 0)
        ringStep (frame, numChannels);

    for (int k = 0; k < std::min (numChannels, 2); ++k)
        frame[k] *= state.gain;

    return g;
}

float BandDynamics::processChunk (juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept
{
    const int channels = std::min (numChannels, 2);
    float* left = band.getWritePointer (0);
    float* right = channels > 1 ? band.getWritePointer (1) : nullptr;
    float meter = 0.0f;
    // The loop works on this copy, which must be written back before the finite check below.
    State s = state;

    for (int i = 0; i < numSamples; ++i)
    {
        float frame[2] = { left[i], right != nullptr ? right[i] : 0.0f };
        const float g = runFrame (frame, channels, s);

        if (setup.lookaheadSamples > 0)
            ringStep (frame, channels);

        left[i] = frame[0] * s.gain;

        if (right != nullptr)
            right[i] = frame[1] * s.gain;

        // Keeps the largest boost or the deepest cut of the chunk; an empty chunk returns 0.
        meter = setup.upward ? std::max (meter, g) : std::min (meter, g);
    }

    state = s;

    // A detector fed an overflowing band would stay stuck at infinity or NaN.
    if (! std::isfinite (state.meanSquare) || ! std::isfinite (state.envelope) || ! std::isfinite (state.gain))
        reset();

    return meter;
}

// Delays the band as processChunk would but applies no gain, and leaves the detector and gain
// state as they were.
void BandDynamics::processDelayOnly (juce::AudioBuffer<float>& band, int numChannels, int numSamples, int lookahead) noexcept
{
    // Stored in the setup because ringStep reads it there; holds then compares against this value
    // too.
    setup.lookaheadSamples = std::clamp (lookahead, 0, ringSize - 1);

    if (setup.lookaheadSamples == 0 || ring.empty())
        return;

    const int channels = std::min (numChannels, 2);
    float* left = band.getWritePointer (0);
    float* right = channels > 1 ? band.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        float frame[2] = { left[i], right != nullptr ? right[i] : 0.0f };
        ringStep (frame, channels);
        left[i] = frame[0];

        if (right != nullptr)
            right[i] = frame[1];
    }
}
} // namespace velmora::dsp
