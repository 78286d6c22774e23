/*
 * Keeps six bands' dynamics state in lanes of a struct of arrays and runs them together through
 * one shared kernel. prepare() has to come first, since process() returns at once while the ring
 * is empty. Before each chunk setBand() or setBandOff() fills a band's lanes, then process() picks
 * the kernel form, passes it the lanes and the ring, and takes back the meters and the new write
 * index. Settings, detector state and ring persist between chunks, so a band that isn't touched
 * runs on with its last settings.
 */
#include "engine/dsp/BandDynamicsBank.h"

#include "engine/dsp/LaneMath.h"
#include "engine/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace velmora::dsp
{
namespace
{
// The band kernel without AVX2 (BandDynamicsPass.h, shared with the AVX2
// form): the eight lanes are two 128-bit registers, and the bands' samples
// move in and out of them by two 4x4 transposes.
using namespace lanes;

static_assert (! VELMORA_LANES_AVX2, "the bank's own form is built without AVX2; BandDynamicsKernelAvx2.cpp is the AVX2 one");

#if VELMORA_LANES_SSE
inline F8 gather (float* const* channel, int i) noexcept
{
    return { _mm_setr_ps (channel[0][i], channel[1][i], channel[2][i], channel[3][i]), _mm_setr_ps (channel[4][i], channel[5][i], 0.0f, 0.0f) };
}

// Reads samples i to i + 7 of each band, so the caller must have a full block left; gatherRun
// takes the remainder one by one through gather().
inline void gatherBlock (float* const* channel, int i, float (*out)[width]) noexcept
{
    for (int h = 0; h < width; h += 4)
    {
        auto r0 = _mm_loadu_ps (channel[0] + i + h), r1 = _mm_loadu_ps (channel[1] + i + h);
        auto r2 = _mm_loadu_ps (channel[2] + i + h), r3 = _mm_loadu_ps (channel[3] + i + h);
        auto r4 = _mm_loadu_ps (channel[4] + i + h), r5 = _mm_loadu_ps (channel[5] + i + h);
        // Only six bands exist, so two zero rows complete the second 4x4 transpose and leave lanes
        // 6 and 7 at zero.
        auto r6 = _mm_setzero_ps(), r7 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (r4, r5, r6, r7);
        const __m128 low[4] = { r0, r1, r2, r3 }, high[4] = { r4, r5, r6, r7 };
        for (int j = 0; j < 4; ++j)
        {
            // After the transpose a register holds one sample of four bands: with h = 4 and j = 1,
            // out[5] gets sample i + 5, bands 0 to 3 here and 4 and 5 in the upper half.
            _mm_storeu_ps (out[h + j], low[j]);
            _mm_storeu_ps (out[h + j] + 4, high[j]);
        }
    }
}

inline void scatterBlock (float* const* channel, int i, const float (*in)[width]) noexcept
{
    for (int h = 0; h < width; h += 4)
    {
        auto r0 = _mm_loadu_ps (in[h]), r1 = _mm_loadu_ps (in[h + 1]), r2 = _mm_loadu_ps (in[h + 2]), r3 = _mm_loadu_ps (in[h + 3]);
        // Lanes 6 and 7 are loaded because the transpose needs four rows; the resulting r6 and r7
        // are dropped, as there is no channel to write them to.
        auto r4 = _mm_loadu_ps (in[h] + 4), r5 = _mm_loadu_ps (in[h + 1] + 4), r6 = _mm_loadu_ps (in[h + 2] + 4), r7 = _mm_loadu_ps (in[h + 3] + 4);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (r4, r5, r6, r7);
        _mm_storeu_ps (channel[0] + i + h, r0);
        _mm_storeu_ps (channel[1] + i + h, r1);
        _mm_storeu_ps (channel[2] + i + h, r2);
        _mm_storeu_ps (channel[3] + i + h, r3);
        _mm_storeu_ps (channel[4] + i + h, r4);
        _mm_storeu_ps (channel[5] + i + h, r5);
    }
}
#else
// Without SSE2 the lanes are plain floats, moved one by one.
inline F8 gather (float* const* channel, int i) noexcept
{
    F8 r {};
    for (int b = 0; b < BandLanes::bands; ++b)
        r.v[b] = channel[b][i];
    return r;
}

inline void gatherBlock (float* const* channel, int i, float (*out)[width]) noexcept
{
    for (int j = 0; j < width; ++j)
        store (out[j], gather (channel, i + j));
}

inline void scatterBlock (float* const* channel, int i, const float (*in)[width]) noexcept
{
    for (int j = 0; j < width; ++j)
        for (int b = 0; b < BandLanes::bands; ++b)
            channel[b][i + j] = in[j][b];
}
#endif

#include "engine/dsp/BandDynamicsPass.h"

constexpr int laneCount = BandLanes::lanes;

// All bits set reads as a NaN when taken as a float, so masks are built and tested through their
// bits with memcpy, never by float value.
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

// Serves the plain-float form too, when the lanes are built without SSE.
int kernels::runBandsSse (BandLanes& k, const BandKernelCall& call) noexcept
{
    return runBands (k, call);
}

BandDynamicsBank::BandDynamicsBank() = default;

void BandDynamicsBank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    ringSize = BandDynamics::ringSizeFor (sampleRate);
    // Each frame takes sixteen floats, eight left lanes then eight right, so 100 frames would need
    // 1600.
    ring.assign ((size_t) (2 * laneCount * ringSize), 0.0f);
    // This zeroes the on masks as well, so the next setBand() can't take its early return and must
    // refill the lanes. The two coefficients are set after it, and reset() follows last because
    // the gains have to start at 1, not 0.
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

    // A step of eight visits the lane in both the left and the right group of each frame: lane 2
    // clears 2, 10, 18, 26 and so on, leaving the other bands' delayed audio alone.
    for (size_t i = (size_t) lane; i < ring.size(); i += (size_t) laneCount)
        ring[i] = 0.0f;
}

// The lookahead goes into the band's BandSetup but into no lane; the delay the kernel applies is
// the one given to process(), shared by all bands.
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
    // The kernel multiplies the level by this before tanh, so a drive of 0 means a factor of 1.
    lanes.drive[b] = s.detectorDrive + 1.0f;
    lanes.driveOn[b] = maskValue (s.detectorDrive > 0.0f);
    lanes.driveScale[b] = s.detectorWet;
    // At full wetness the kernel takes the shaped level directly instead of blending, which could
    // round differently.
    lanes.driveWet[b] = maskValue (s.detectorWet >= 1.0f);
    lanes.driveNorm[b] = s.detectorNorm;
    lanes.attackCoeff[b] = s.attackCoeff;
    lanes.releaseCoeff[b] = s.releaseCoeff;
    lanes.flatBelow[b] = s.flatBelow;
    lanes.flatAbove[b] = s.flatAbove;
    lanes.thresh[b] = s.thresh;
    lanes.upward[b] = maskValue (s.upward);
    // Lift stops at 30 dB even when the range is wider, while a cut may use the whole range: a
    // range of 60 gives a cap of 30 and a negRange of -60.
    lanes.cap[b] = s.range > 30.0f ? 30.0f : s.range;
    lanes.negRange[b] = -s.range;
    lanes.slope[b] = s.slope;
    lanes.knee[b] = s.knee;
    // The kernel computes the soft knee in every lane and divides by twoKnee; for a knee of 0 that
    // result is meaningless, and this mask discards it.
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
        // The pointers are fetched for off bands too, because a lookahead delays them as well. In
        // mono the right ones stay null, and the kernel's mono form never reads them.
        left[b] = bands[b].getWritePointer (0);
        right[b] = channels > 1 ? bands[b].getWritePointer (1) : nullptr;
    }

    // One less than the ring is the longest delay it can give: with 4 slots and a write to slot 2,
    // a lookahead of 3 reads slot 3, the oldest frame.
    lookahead = std::clamp (lookahead, 0, ringSize - 1);
    bool anyDrive = false, anyOn = false;
    for (int b = 0; b < numBands; ++b)
    {
        anyOn = anyOn || isSet (lanes.on[b]);
        // A single driven band selects the kernel with the tanh step for all lanes; driveOn still
        // keeps the other bands' levels undriven. Off bands don't count, whatever drive they last
        // had.
        anyDrive = anyDrive || (isSet (lanes.on[b]) && isSet (lanes.driveOn[b]));
    }

    // The kernel carries on from the stored meter with max or min, so without this a chunk would
    // inherit the previous peak.
    std::fill (std::begin (lanes.meter), std::end (lanes.meter), 0.0f);

    // Off bands without a lookahead are left exactly as they are.
    if (anyOn || lookahead > 0)
    {
        const BandKernelCall call { left, right, numSamples, lookahead, ring.data(), ringSize, writeIndex, channels > 1, anyDrive };
        // Without a lookahead the kernel leaves the ring alone and returns the index unchanged.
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
