#define VELMORA_BAND_KERNEL_ENTRY runBandsSse
#include "engine/dsp/BandDynamicsBank.h"

#include "engine/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::dsp
{
namespace
{
constexpr int laneCount = BandLanes::lanes;

float maskValue (bool set) noexcept
{
    const std::uint32_t bits = set ? 0xffffffffu : 0u;
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

bool isSet (float mask) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &mask, sizeof (bits));
    return bits != 0;
}
} // namespace

BandDynamicsBank::BandDynamicsBank() = default;

void BandDynamicsBank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    ringSize = BandDynamics::ringSizeFor (sampleRate);
    ring.assign ((size_t) (2 * laneCount * ringSize), 0.0f);
    lanes = BandLanes {};
    lanes.rmsCoeff = BandDynamics::rmsCoefficientFor (sampleRate);
    lanes.gainSmoothCoeff = BandDynamics::gainSmoothCoefficientFor (sampleRate);

    for (auto& setup : setups)
        setup.valid = false;

    reset();
}

void BandDynamicsBank::reset() noexcept
{
    for (int lane = 0; lane < laneCount; ++lane)
        resetLane (lane);
    writeIndex = 0;
}

void BandDynamicsBank::resetLane (int lane) noexcept
{
    lanes.meanSquare[lane] = lanes.envelope[lane] = 0.0f;
    lanes.gain[lane] = 1.0f;
    lanes.hpfX1L[lane] = lanes.hpfY1L[lane] = lanes.hpfX1R[lane] = lanes.hpfY1R[lane] = 0.0f;

    for (size_t i = (size_t) lane; i < ring.size(); i += (size_t) laneCount)
        ring[i] = 0.0f;
}

void BandDynamicsBank::setBand (int b, const BandSettings& settings, float chunkBlend, float detectorDrive, int lookahead, int dspVersion) noexcept
{
    auto& s = setups[(size_t) b];

    // Settings that hold still leave the lanes as they are.
    if (isSet (lanes.on[b]) && s.holds (settings, chunkBlend, detectorDrive, lookahead, ringSize - 1, dspVersion))
        return;

    s.load (settings, chunkBlend, detectorDrive, lookahead, ringSize - 1, dspVersion, sampleRate);

    lanes.on[b] = maskValue (true);
    lanes.hpfOn[b] = maskValue (s.hpfEnabled);
    lanes.hpfCoeff[b] = s.hpfCoeff;
    lanes.blend[b] = s.blend;
    lanes.drive[b] = s.detectorDrive + 1.0f;
    lanes.driveOn[b] = maskValue (s.detectorDrive > 0.0f);
    lanes.driveScale[b] = s.detectorWet;
    lanes.driveWet[b] = maskValue (s.detectorWet >= 1.0f);
    lanes.driveNorm[b] = s.detectorNorm;
    lanes.attackCoeff[b] = s.attackCoeff;
    lanes.releaseCoeff[b] = s.releaseCoeff;
    lanes.flatBelow[b] = s.flatBelow;
    lanes.flatAbove[b] = s.flatAbove;
    lanes.thresh[b] = s.thresh;
    lanes.upward[b] = maskValue (s.upward);
    lanes.cap[b] = s.range > 30.0f ? 30.0f : s.range;
    lanes.negRange[b] = -s.range;
    lanes.slope[b] = s.slope;
    lanes.knee[b] = s.knee;
    lanes.hardKnee[b] = maskValue (s.knee < 0.01f);
    lanes.halfKnee[b] = s.knee * 0.5f;
    lanes.twoKnee[b] = 2.0f * s.knee;
    lanes.makeup[b] = s.makeup;
}

void BandDynamicsBank::setBandOff (int b) noexcept
{
    lanes.on[b] = maskValue (false);
}

void BandDynamicsBank::process (juce::AudioBuffer<float>* bands, int numChannels, int numSamples, int lookahead, float* meters) noexcept
{
    const int channels = std::min (numChannels, 2);
    if (channels < 1 || numSamples < 1 || ring.empty())
        return;

    float* left[numBands];
    float* right[numBands];
    for (int b = 0; b < numBands; ++b)
    {
        left[b] = bands[b].getWritePointer (0);
        right[b] = channels > 1 ? bands[b].getWritePointer (1) : nullptr;
    }

    lookahead = std::clamp (lookahead, 0, ringSize - 1);
    bool anyDrive = false, anyOn = false;
    for (int b = 0; b < numBands; ++b)
    {
        anyOn = anyOn || isSet (lanes.on[b]);
        anyDrive = anyDrive || (isSet (lanes.on[b]) && isSet (lanes.driveOn[b]));
    }

    std::fill (std::begin (lanes.meter), std::end (lanes.meter), 0.0f);

    // Off bands without a lookahead are left exactly as they are.
    if (anyOn || lookahead > 0)
    {
        const BandKernelCall call { left, right, numSamples, lookahead, ring.data(), ringSize, writeIndex, channels > 1, anyDrive };
        writeIndex = simd::useAvx2() ? kernels::runBandsAvx2 (lanes, call) : kernels::runBandsSse (lanes, call);
    }

    for (int b = 0; b < numBands; ++b)
    {
        meters[b] = isSet (lanes.on[b]) ? lanes.meter[b] : 0.0f;

        // A detector fed an overflowing band would stay stuck at infinity or NaN.
        if (! std::isfinite (lanes.meanSquare[b]) || ! std::isfinite (lanes.envelope[b]) || ! std::isfinite (lanes.gain[b]))
            resetLane (b);
    }
}
} // namespace velmora::dsp
