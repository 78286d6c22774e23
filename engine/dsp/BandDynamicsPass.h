// The six bands' dynamics kernel, lane by lane, written once for every
// instruction set. Each form's source includes this file inside its own
// anonymous namespace, after LaneMath.h, <type_traits> and its own ways of
// moving the bands' samples into the lanes and out again:
// - `F8 gather (float* const* channel, int i)`: sample i of the six bands,
//   lanes 6 and 7 empty;
// - `void gatherBlock (float* const* channel, int i, float (*out)[width])`
//   and `void scatterBlock (float* const* channel, int i, const float (*in)[width])`:
//   `width` samples from sample i on, a frame per sample, and back.
// In its own namespace the kernel compiled with AVX2 flags has internal
// linkage and can never be merged with one compiled without them. LaneMath.h's
// operations are the IEEE single-precision ones per lane, with no fused
// multiply-add, so every form computes the same bits.
//
// No include guard: each form's source includes it once, in its own namespace.

// Sample i of the six bands back out of the lanes.
inline void scatter (float* const* channel, int i, F8 value) noexcept
{
    alignas (32) float v[width];
    store (v, value);
    for (int b = 0; b < BandLanes::bands; ++b)
        channel[b][i] = v[b];
}

// gatherBlock and scatterBlock move this many samples at a time.
constexpr int block = width;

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

// The bank's chunk in the kernel built for its channels, drive and delay.
inline int runBands (BandLanes& k, const BandKernelCall& call) noexcept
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
