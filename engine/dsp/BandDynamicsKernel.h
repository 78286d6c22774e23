#pragma once

// The six bands' dynamics kernel, lane by lane. This header is compiled
// twice, once for the baseline and once for AVX2; it holds no inline code
// outside the lane namespaces and an unnamed namespace, so the two never mix.

namespace velmora::dsp
{
/** The bands' settings and state lane by lane (a band a lane, lanes 6 and 7
    idle); masks hold every bit set for true. */
struct alignas (32) BandLanes
{
    static constexpr int lanes = 8;
    float on[lanes], hpfOn[lanes], hpfCoeff[lanes], blend[lanes], drive[lanes], driveOn[lanes], driveScale[lanes], driveNorm[lanes],
        driveWet[lanes], attackCoeff[lanes], releaseCoeff[lanes], flatBelow[lanes], flatAbove[lanes], thresh[lanes], upward[lanes], cap[lanes],
        negRange[lanes], slope[lanes], knee[lanes], hardKnee[lanes], halfKnee[lanes], twoKnee[lanes], makeup[lanes];
    float meanSquare[lanes], envelope[lanes], gain[lanes], hpfX1L[lanes], hpfY1L[lanes], hpfX1R[lanes], hpfY1R[lanes];
    float meter[lanes];
    float rmsCoeff, gainSmoothCoeff;
};

/** One chunk for the kernel. The ring holds frames of eight left lanes then
    eight right lanes. */
struct BandKernelCall
{
    float* const* left;
    float* const* right;
    int numSamples, lookahead;
    float* ring;
    int ringSize, writeIndex;
    bool stereo, drive;
};

namespace kernels
{
/** Run a chunk; return the ring's new write index. */
int runBandsSse (BandLanes& k, const BandKernelCall& call) noexcept;
int runBandsAvx2 (BandLanes& k, const BandKernelCall& call) noexcept;
} // namespace kernels
} // namespace velmora::dsp

#ifdef VELMORA_BAND_KERNEL_ENTRY
#include "engine/dsp/LaneMath.h"

#include <type_traits>

namespace velmora::dsp
{
namespace
{
using namespace lanes;
constexpr int bandCount = 6;

// One sample of six bands, lanes 6 and 7 empty.
inline F8 gather (float* const* channel, int i) noexcept
{
#if VELMORA_LANES_AVX2
    return { _mm256_setr_ps (channel[0][i], channel[1][i], channel[2][i], channel[3][i], channel[4][i], channel[5][i], 0.0f, 0.0f) };
#elif VELMORA_LANES_SSE
    return { _mm_setr_ps (channel[0][i], channel[1][i], channel[2][i], channel[3][i]), _mm_setr_ps (channel[4][i], channel[5][i], 0.0f, 0.0f) };
#else
    F8 r {};
    for (int b = 0; b < bandCount; ++b)
        r.v[b] = channel[b][i];
    return r;
#endif
}

inline void scatter (float* const* channel, int i, F8 value) noexcept
{
    alignas (32) float v[width];
    store (v, value);
    for (int b = 0; b < bandCount; ++b)
        channel[b][i] = v[b];
}

// Eight samples of six bands from sample i on, a value per sample (lanes 6
// and 7 empty), and back: the bands' rows transposed in registers.
constexpr int block = 8;

#if VELMORA_LANES_AVX2
// Eight registers of eight lanes transposed in place.
inline void transpose (__m256 (&r)[8]) noexcept
{
    __m256 t[8], u[8];
    for (int j = 0; j < 8; j += 2)
    {
        t[j] = _mm256_unpacklo_ps (r[j], r[j + 1]);
        t[j + 1] = _mm256_unpackhi_ps (r[j], r[j + 1]);
    }
    for (int j = 0; j < 8; j += 4)
    {
        u[j] = _mm256_shuffle_ps (t[j], t[j + 2], 0x44);
        u[j + 1] = _mm256_shuffle_ps (t[j], t[j + 2], 0xee);
        u[j + 2] = _mm256_shuffle_ps (t[j + 1], t[j + 3], 0x44);
        u[j + 3] = _mm256_shuffle_ps (t[j + 1], t[j + 3], 0xee);
    }
    for (int j = 0; j < 4; ++j)
    {
        r[j] = _mm256_permute2f128_ps (u[j], u[j + 4], 0x20);
        r[j + 4] = _mm256_permute2f128_ps (u[j], u[j + 4], 0x31);
    }
}
#endif

inline void gatherBlock (float* const* channel, int i, float (*out)[width]) noexcept
{
#if VELMORA_LANES_AVX2
    __m256 r[8];
    for (int b = 0; b < 8; ++b)
        r[b] = b < bandCount ? _mm256_loadu_ps (channel[b] + i) : _mm256_setzero_ps();
    transpose (r);
    for (int j = 0; j < block; ++j)
        _mm256_storeu_ps (out[j], r[j]);
#elif VELMORA_LANES_SSE
    for (int h = 0; h < block; h += 4)
    {
        auto r0 = _mm_loadu_ps (channel[0] + i + h), r1 = _mm_loadu_ps (channel[1] + i + h);
        auto r2 = _mm_loadu_ps (channel[2] + i + h), r3 = _mm_loadu_ps (channel[3] + i + h);
        auto r4 = _mm_loadu_ps (channel[4] + i + h), r5 = _mm_loadu_ps (channel[5] + i + h);
        auto r6 = _mm_setzero_ps(), r7 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS (r4, r5, r6, r7);
        const __m128 low[4] = { r0, r1, r2, r3 }, high[4] = { r4, r5, r6, r7 };
        for (int j = 0; j < 4; ++j)
        {
            _mm_storeu_ps (out[h + j], low[j]);
            _mm_storeu_ps (out[h + j] + 4, high[j]);
        }
    }
#else
    for (int j = 0; j < block; ++j)
        store (out[j], gather (channel, i + j));
#endif
}

inline void scatterBlock (float* const* channel, int i, const float (*in)[width]) noexcept
{
#if VELMORA_LANES_AVX2
    __m256 r[8];
    for (int j = 0; j < block; ++j)
        r[j] = _mm256_loadu_ps (in[j]);
    transpose (r);
    for (int b = 0; b < bandCount; ++b)
        _mm256_storeu_ps (channel[b] + i, r[b]);
#elif VELMORA_LANES_SSE
    for (int h = 0; h < block; h += 4)
    {
        auto r0 = _mm_loadu_ps (in[h]), r1 = _mm_loadu_ps (in[h + 1]), r2 = _mm_loadu_ps (in[h + 2]), r3 = _mm_loadu_ps (in[h + 3]);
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
#else
    for (int j = 0; j < block; ++j)
        scatter (channel, i + j, load (in[j]));
#endif
}

// A run's samples from the bands into frames, and back.
inline void gatherRun (float* const* channel, int start, int count, float (*frames)[width]) noexcept
{
    int j = 0;
    for (; j + block <= count; j += block)
        gatherBlock (channel, start + j, frames + j);
    for (; j < count; ++j)
        store (frames[j], gather (channel, start + j));
}

inline void scatterRun (float* const* channel, int start, int count, const float (*frames)[width]) noexcept
{
    int j = 0;
    for (; j + block <= count; j += block)
        scatterBlock (channel, start + j, frames + j);
    for (; j < count; ++j)
        scatter (channel, start + j, load (frames[j]));
}

// The soft-knee curve of BandDynamics::curve, lane by lane.
inline F8 curve (F8 over, F8 slope, M8 hardKnee, F8 knee, F8 halfKnee, F8 twoKnee) noexcept
{
    const auto zero = splat (0.0f);
    const auto straight = slope * over;
    const auto hard = select (over > zero, straight, zero);

    const auto twice = splat (2.0f) * over;
    const auto x = over + halfKnee;
    const auto bent = slope * x * x / twoKnee;
    const auto soft = select (twice < -knee, zero, select (twice > knee, straight, bent));

    return select (hardKnee, hard, soft);
}

template <bool stereo, bool withDrive, bool withLookahead>
int runKernel (BandLanes& k, const BandKernelCall& call) noexcept
{
    float* const* left = call.left;
    float* const* right = call.right;
    const int numSamples = call.numSamples, lookahead = call.lookahead, ringSize = call.ringSize;
    float* const ring = call.ring;

    const auto active = loadMask (k.on);
    const auto hpfActive = loadMask (k.hpfOn) && active;
    const auto cHpf = load (k.hpfCoeff), cBlend = load (k.blend), cOneMinusBlend = splat (1.0f) - cBlend;
    const auto cAttack = load (k.attackCoeff), cRelease = load (k.releaseCoeff);
    const auto cFlatBelow = load (k.flatBelow), cFlatAbove = load (k.flatAbove), cThresh = load (k.thresh);
    const auto cUpward = loadMask (k.upward);
    const auto cHardKnee = loadMask (k.hardKnee);
    const auto cCap = load (k.cap), cNegRange = load (k.negRange), cSlope = load (k.slope);
    const auto cKnee = load (k.knee), cHalfKnee = load (k.halfKnee), cTwoKnee = load (k.twoKnee), cMakeup = load (k.makeup);
    const auto cDrive = load (k.drive);
    const auto cDriveOn = loadMask (k.driveOn), cDriveWet = loadMask (k.driveWet);
    const auto cDriveScale = load (k.driveScale), cDriveNorm = load (k.driveNorm);
    const auto cRms = splat (k.rmsCoeff), cSmooth = splat (k.gainSmoothCoeff);
    const auto zero = splat (0.0f), half = splat (0.5f), tiny = splat (1.0e-12f), floorLevel = splat (1.0e-6f);
    const auto toDb = splat (8.6858896f), dbToLog = splat (0.11512925f);

    auto ms = load (k.meanSquare), env = load (k.envelope), gain = load (k.gain);
    auto x1L = load (k.hpfX1L), y1L = load (k.hpfY1L), x1R = load (k.hpfX1R), y1R = load (k.hpfY1R);
    auto meter = load (k.meter);
    int w = call.writeIndex;

    // In runs of a few samples, three passes: the detector and follower,
    // whose recurrences are short; the curve with its log and exp, which
    // depend on nothing from the sample before and so overlap freely; and the
    // gain smoothing with the delay and the output.
    constexpr int run = 32;
    alignas (32) float inL[run][width], inR[run][width], follower[run][width], targets[run][width];

    for (int start = 0; start < numSamples; start += run)
    {
        const int count = numSamples - start < run ? numSamples - start : run;

        gatherRun (left, start, count, inL);
        if constexpr (stereo)
            gatherRun (right, start, count, inR);

        for (int j = 0; j < count; ++j)
        {
            const auto xL = load (inL[j]);
            const auto xR = stereo ? load (inR[j]) : zero;

            // The detector: an optional one-pole high-pass per channel.
            const auto hL = cHpf * (y1L + xL - x1L);
            const auto dL = select (hpfActive, hL, xL);
            x1L = select (hpfActive, xL, x1L);
            y1L = select (hpfActive, hL, y1L);

            F8 peak, frameMeanSquare;
            if constexpr (stereo)
            {
                const auto hR = cHpf * (y1R + xR - x1R);
                const auto dR = select (hpfActive, hR, xR);
                x1R = select (hpfActive, xR, x1R);
                y1R = select (hpfActive, hR, y1R);
                peak = max (abs (dL), abs (dR));
                frameMeanSquare = (dL * dL + dR * dR) * half;
            }
            else
            {
                peak = abs (dL);
                frameMeanSquare = dL * dL;
            }

            const auto newMs = (ms - frameMeanSquare) * cRms + frameMeanSquare;
            auto level = sqrt (newMs + tiny) * cOneMinusBlend + peak * cBlend;

            if constexpr (withDrive)
            {
                const auto shaped = tanhNonNegative (cDrive * level) / cDriveNorm;
                const auto driven = select (cDriveWet, shaped, level + (shaped - level) * cDriveScale);
                level = select (cDriveOn, driven, level);
            }

            const auto c = select (level > env, cAttack, cRelease);
            const auto newEnv = (env - level) * c + level;

            ms = select (active, newMs, ms);
            env = select (active, newEnv, env);
            store (follower[j], newEnv);
        }

        // Four samples in lockstep, then the rest one by one.
        const auto curveStep = [&] (auto& values, int first)
        {
            using Values = std::remove_reference_t<decltype (values)>;
            constexpr int n = (int) std::extent_v<Values>;
            Values envs, gains;
            for (int q = 0; q < n; ++q)
            {
                envs[q] = load (follower[first + q]);
                values[q] = max (floorLevel, envs[q]);
            }

            lanes::log (values);

            for (int q = 0; q < n; ++q)
            {
                // 20 log10 (x), through the natural logarithm.
                // An upward band reads the curve mirrored: its own lift below the threshold.
                const auto over = toDb * values[q] - cThresh;
                const auto bent = curve (select (cUpward, -over, over), cSlope, cHardKnee, cKnee, cHalfKnee, cTwoKnee);
                const auto g = select (cUpward, min (cCap, -bent), max (cNegRange, bent));
                gains[q] = select (envs[q] > cFlatBelow && envs[q] < cFlatAbove, g, zero);
                values[q] = dbToLog * (gains[q] + cMakeup);
            }

            // The target feeds the gain smoothing, a recursion near 1, where a
            // one-unit difference held for a while would add up: it is rounded
            // as the scalar exp rounds it.
            lanes::expRoundedSix (values);

            for (int q = 0; q < n; ++q)
            {
                store (targets[first + q], values[q]);
                meter = select (active, select (cUpward, max (meter, gains[q]), min (meter, gains[q])), meter);
            }
        };

        int first = 0;
        for (; first + 4 <= count; first += 4)
        {
            F8 values[4];
            curveStep (values, first);
        }
        for (; first < count; ++first)
        {
            F8 values[1];
            curveStep (values, first);
        }

        for (int j = 0; j < count; ++j)
        {
            const auto target = load (targets[j]);
            gain = select (active, (gain - target) * cSmooth + target, gain);

            auto outL = load (inL[j]);
            auto outR = stereo ? load (inR[j]) : zero;
            if constexpr (withLookahead)
            {
                auto* slot = ring + 2 * width * w;
                store (slot, outL);
                store (slot + width, stereo ? outR : outL);

                if (++w >= ringSize)
                    w = 0;

                int r = w - lookahead - 1;
                if (r < 0)
                    r += ringSize;

                const auto* delayed = ring + 2 * width * r;
                outL = load (delayed);
                if constexpr (stereo)
                    outR = load (delayed + width);
            }

            store (inL[j], select (active, outL * gain, outL));
            if constexpr (stereo)
                store (inR[j], select (active, outR * gain, outR));
        }

        scatterRun (left, start, count, inL);
        if constexpr (stereo)
            scatterRun (right, start, count, inR);
    }

    store (k.meanSquare, ms);
    store (k.envelope, env);
    store (k.gain, gain);
    store (k.hpfX1L, x1L);
    store (k.hpfY1L, y1L);
    store (k.hpfX1R, x1R);
    store (k.hpfY1R, y1R);
    store (k.meter, meter);
    return w;
}
} // namespace

int kernels::VELMORA_BAND_KERNEL_ENTRY (BandLanes& k, const BandKernelCall& call) noexcept
{
    const auto delayed = call.lookahead > 0;
    if (call.stereo)
    {
        if (call.drive)
            return delayed ? runKernel<true, true, true> (k, call) : runKernel<true, true, false> (k, call);
        return delayed ? runKernel<true, false, true> (k, call) : runKernel<true, false, false> (k, call);
    }
    if (call.drive)
        return delayed ? runKernel<false, true, true> (k, call) : runKernel<false, true, false> (k, call);
    return delayed ? runKernel<false, false, true> (k, call) : runKernel<false, false, false> (k, call);
}
} // namespace velmora::dsp
#endif
