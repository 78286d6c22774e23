/*
 * Runs the multiband path on audio in place: a delayed dry copy, the six-band split, saturation
 * and dynamics per band, the sum of the heard bands, the exciter, then mix and trim. process()
 * takes one chunk of up to `maxBlockSize` samples, processChunked() cuts longer buffers and merges
 * their meters, and processBypassed() applies only the delay. The steps hand data on through
 * `dryBuffer`, `bandBuffers`, `monoScratch` and the chunk level members, so their order in
 * runChunk() matters. prepare() must come first; until then buffers are cleared. Meters and
 * latency changes are left in atomics for a reader to poll.
 */
#include "engine/dsp/DspEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::dsp
{
namespace
{
// Where prepare() places the crossovers; each chunk then sets them from the smoothed settings.
constexpr float startFrequencies[numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };

// Zero, negative and NaN input fail the comparison and give the floor, so the logarithm only sees
// positive values. 0.5 gives about -6.02 dB.
float toDb (float linear) noexcept
{
    return linear > 0.0f ? std::max (20.0f * std::log10 (linear), DspEngine::meterFloorDb) : DspEngine::meterFloorDb;
}

// Infinity and NaN both have every exponent bit set.
bool isNonFinite (float x) noexcept
{
    // Testing the bits keeps the check working even where the compiler may assume finite math and
    // drop a NaN comparison. The mask ignores the sign, so negative infinity is caught as well.
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) == 0x7f800000u;
}

// Unprepared, the engine outputs silence.
void clearChannels (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
        buffer.clear (c, 0, n);
}

// Keeps one bad input sample from spreading through the recursive filters into the samples after
// it.
void sanitise (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = isNonFinite (samples[i]) ? 0.0f : samples[i];
}

/** out = 0 + levels[0] heard[0] + levels[1] heard[1] + ..., in that order,
    in one pass. */
template <int count>
void sumSettledBands (float* out, const float* const* heard, const float* levels, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < count; ++k)
            sum += levels[k] * heard[k][i];
        out[i] = sum;
    }
}

// Turns the runtime count into a template argument, so the inner loop has a fixed length. The
// default case is the full set of bands, as the caller's count cannot exceed `numBands`.
void sumSettled (float* out, const float* const* heard, const float* levels, int count, int n) noexcept
{
    switch (count)
    {
        case 0: std::fill (out, out + n, 0.0f); break;
        case 1: sumSettledBands<1> (out, heard, levels, n); break;
        case 2: sumSettledBands<2> (out, heard, levels, n); break;
        case 3: sumSettledBands<3> (out, heard, levels, n); break;
        case 4: sumSettledBands<4> (out, heard, levels, n); break;
        case 5: sumSettledBands<5> (out, heard, levels, n); break;
        default: sumSettledBands<numBands> (out, heard, levels, n); break;
    }
}

// `energy` is a plain sum of squares over the measured channels, not a mean; publishMeters() does
// the division, which lets sums of several chunks be added first.
struct Levels
{
    float peak = 0.0f;
    double energy = 0.0;
};

/** The peak and the energy of up to two channels, and their mono sum, each
    side scaled before the sum so two full-range sides near the float limit
    still give a finite mono sample. The energy is summed in double. */
Levels measure (const float* const* in, int channels, int n, float* mono) noexcept
{
    // Summed from zero, as a running sum of the sides is.
    const float* left = in[0];
    const float* right = in[channels - 1];
    // Starting from 0.0f turns a negative zero into a positive one. With one channel the sample is
    // taken at full scale, not halved.
    if (channels > 1)
        for (int i = 0; i < n; ++i)
            mono[i] = (0.0f + left[i] * 0.5f) + right[i] * 0.5f;
    else
        for (int i = 0; i < n; ++i)
            mono[i] = 0.0f + left[i];

    Levels levels;
    int whole = 0;

#if defined(__SSE2__)
    // Four lanes of peak, and the energy of lanes 0-1 and 2-3 in double.
    whole = n - n % 4;
    // Clears the sign bit, which gives the absolute value of four floats at once.
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto peak = _mm_setzero_ps();
    auto energyLow = _mm_setzero_pd(), energyHigh = _mm_setzero_pd();

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < whole; i += 4)
        {
            const auto x = _mm_loadu_ps (in[c] + i);
            peak = _mm_max_ps (peak, _mm_and_ps (x, magnitude));
            // Widened before squaring: a sample of 1e30 squares to 1e60, far beyond float but well
            // within double. The shuffle moves lanes 2-3 down, because the conversion reads only
            // the lower two.
            const auto low = _mm_cvtps_pd (x), high = _mm_cvtps_pd (_mm_movehl_ps (x, x));
            energyLow = _mm_add_pd (energyLow, _mm_mul_pd (low, low));
            energyHigh = _mm_add_pd (energyHigh, _mm_mul_pd (high, high));
        }

    alignas (16) float peaks[4];
    alignas (16) double energies[4];
    _mm_store_ps (peaks, peak);
    _mm_store_pd (energies, energyLow);
    _mm_store_pd (energies + 2, energyHigh);
    for (int k = 0; k < 4; ++k)
    {
        levels.peak = std::max (levels.peak, peaks[k]);
        levels.energy += energies[k];
    }
#endif

    // Takes what the vector loop left: with n = 10 that is samples 8 and 9. Without SSE2 `whole`
    // stays 0 and this loop measures everything.
    for (int c = 0; c < channels; ++c)
        for (int i = whole; i < n; ++i)
        {
            const float x = in[c][i];
            levels.peak = std::max (levels.peak, std::abs (x));
            levels.energy += (double) x * (double) x;
        }

    return levels;
}
} // namespace

DspEngine::DspEngine() = default;

int DspEngine::analyserFifoCapacityFor (double rate, int blockSize) noexcept
{
    // The display drains both rings once a frame; between two frames a ring
    // must hold everything that arrives, or the analysed blocks are pieces of
    // audio spliced together. A quarter of a second leaves room for late
    // frames at any rate, eight blocks for hosts with long blocks.
    const auto quarterSecond = (int) std::ceil (std::max (rate, 0.0) * 0.25);
    // At 48000 Hz the quarter second asks for 12000. Blocks of 512 ask for only 4096, but blocks
    // of 2048 ask for 16384 and win. The initial capacity is the lower bound.
    return std::max ({ AnalyserFifo::initialCapacity, 8 * blockSize, quarterSecond });
}

void DspEngine::prepare (double newSampleRate, int newMaxBlockSize, const EngineSettings& settings)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    maxBlockSize = std::max (1, newMaxBlockSize);

    // Sized here for the largest chunk; runChunk() limits its length to `maxBlockSize`, so the
    // buffers need no resizing while audio runs.
    for (auto& band : bandBuffers)
        band.setSize (2, maxBlockSize, false, false, false);

    dryBuffer.setSize (2, maxBlockSize, false, false, false);
    monoScratch.setSize (1, maxBlockSize, false, false, false);

    crossover.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });
    crossover.setFrequencies (startFrequencies);
    crossover.reset();

    bandBank.prepare (sampleRate);

    // The oversamplers first: the dry delay must hold their latency.
    harmonics.prepare (sampleRate, maxBlockSize);
    exciter.prepare (sampleRate);

    // The middle term is the same 10 ms ceiling that getLookaheadSamples() clamps to, 480 samples
    // at 48000 Hz. If one is raised the other must follow, or the requested delay could outgrow
    // the line.
    dryDelay.prepare (harmonics.getLatency4x() + (int) std::ceil (0.01 * sampleRate) + 8);

    preFifo.setCapacity (analyserFifoCapacityFor (sampleRate, maxBlockSize));
    postFifo.setCapacity (analyserFifoCapacityFor (sampleRate, maxBlockSize));

    for (auto& smoother : xoverSmoothers)
        smoother.reset (sampleRate, 0.05);
    for (auto& smoother : blendSmoothers)
        smoother.reset (sampleRate, 0.05);
    mixSmoother.reset (sampleRate, 0.02);
    trimSmoother.reset (sampleRate, 0.02);

    // One-pole coefficient with a 10 ms time constant: at 48000 Hz it is exp (-1/480) = 0.9979, so
    // the distance to the target shrinks to about 37% after 480 samples.
    bandLevelCoeff = std::exp (-1.0f / ((float) sampleRate * 0.01f));

    // The targets must be set before reset(), which copies them into the band levels, and
    // `prepared` must be true by then or reset() would skip the dry delay.
    updateBandTargets (settings);
    prepared = true;
    reset();
}

void DspEngine::reset() noexcept
{
    crossover.reset();

    bandBank.reset();

    // Bands that are muted or left out by a solo stay silent across the reset
    // instead of fading out again from full level.
    std::copy (std::begin (bandTargets), std::end (bandTargets), std::begin (bandLevels));

    harmonics.reset();
    exciter.reset();

    if (prepared)
        dryDelay.reset();
}

// 5 ms at 48000 Hz gives 240 samples; 20 ms would give 960 and is held to 480. A negative setting
// gives 0.
int DspEngine::getLookaheadSamples (const EngineSettings& settings) const noexcept
{
    const int requested = juce::roundToInt (settings.lookaheadMs * 0.001 * sampleRate);
    return std::max (0, std::min (requested, (int) std::ceil (0.01 * sampleRate)));
}

int DspEngine::getLatencySamples (const EngineSettings& settings) const noexcept
{
    // runDryPath() delays the dry signal by this same sum, so the reported latency and the dry
    // delay agree.
    return getLookaheadSamples (settings) + harmonics.getOversamplerLatency (settings);
}

void DspEngine::updateBandTargets (const EngineSettings& settings) noexcept
{
    const bool anySolo = std::any_of (std::begin (settings.band), std::end (settings.band), [] (const BandSettings& b)
                                      { return b.solo; });

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = settings.band[b];
        // Mute wins over solo. If the only soloed band is also muted, every target is 0: that band
        // by its mute, the others by the solo.
        bandTargets[b] = band.mute || (anySolo && ! band.solo) ? 0.0f : 1.0f;
    }
}

// Handles at most `maxBlockSize` samples and leaves any beyond that untouched; longer buffers go
// through processChunked(). When runChunk() returns false the meters keep their last values.
void DspEngine::process (juce::AudioBuffer<float>& chunk, const EngineSettings& settings) noexcept
{
    const int channels = std::min (chunk.getNumChannels(), 2);
    if (runChunk (chunk, settings))
        publishMeters (chunkInputPeak, chunkInputEnergy, chunkOutputPeak, chunkOutputEnergy, channels * std::min (chunk.getNumSamples(), maxBlockSize));
}

void DspEngine::publishMeters (float inputPeak, double inputEnergy, float outputPeak, double outputEnergy, int values) noexcept
{
    // `values` counts samples across channels, so the RMS is one figure for both sides: 512 stereo
    // samples at full scale give 1024 / 1024, or 0 dB. The lower bound of 1 avoids dividing by
    // zero for an empty buffer.
    const double total = std::max (1, values);
    inputPeakDb.store (toDb (inputPeak), std::memory_order_relaxed);
    outputPeakDb.store (toDb (outputPeak), std::memory_order_relaxed);
    inputRmsDb.store (toDb ((float) std::sqrt (inputEnergy / total)), std::memory_order_relaxed);
    outputRmsDb.store (toDb ((float) std::sqrt (outputEnergy / total)), std::memory_order_relaxed);
}

// Returns false, with the chunk level members unchanged, for an empty chunk or before prepare().
bool DspEngine::runChunk (juce::AudioBuffer<float>& chunk, const EngineSettings& settings) noexcept
{
    const int n = std::min (chunk.getNumSamples(), maxBlockSize);
    const int channels = std::min (chunk.getNumChannels(), 2);

    if (n < 1 || channels < 1)
        return false;

    if (! prepared)
    {
        clearChannels (chunk, channels, n);
        return false;
    }

    // Comes before the reset request is served, because reset() jumps the band levels to these
    // targets and would otherwise use those of the previous chunk.
    updateBandTargets (settings);

    // The exchange reads and clears the request in one step, so one raised at the same moment is
    // either served now or kept for the next chunk.
    if (resetRequest.exchange (false))
        reset();

    for (int c = 0; c < channels; ++c)
        sanitise (chunk.getWritePointer (c), n);

    const int latency = getLatencySamples (settings);
    if (latency != currentLatency.load())
    {
        // The value is stored before the flag, so a reader that sees the flag set finds the new
        // latency already there.
        currentLatency.store (latency);
        latencyChanged.store (true);
    }

    // Must run while the chunk still holds the input. Its mono sum is pushed straight away, since
    // mixAndTrim() reuses `monoScratch` for the output.
    runDryPath (chunk, channels, n, latency);
    preFifo.push (monoScratch.getReadPointer (0), n);

    splitIntoBands (chunk, settings, n);
    harmonics.beginChunk (settings, n);
    runBands (settings, channels, n);
    // From here on the chunk holds the wet signal: the sum overwrites the input, which lives on
    // only as the delayed copy in `dryBuffer`.
    sumBands (chunk, channels, n);
    exciter.process (chunk, channels, n, settings.harmOut);
    mixAndTrim (chunk, settings, channels, n);

    postFifo.push (monoScratch.getReadPointer (0), n);
    return true;
}

void DspEngine::runDryPath (const juce::AudioBuffer<float>& chunk, int channels, int n, int latency) noexcept
{
    dryDelay.setDelay (latency);

    // For a mono chunk both entries point to channel 0, and the loop below uses just the first.
    const float* in[2] = { chunk.getReadPointer (0), chunk.getReadPointer (channels - 1) };
    for (int c = 0; c < channels; ++c)
        dryDelay.process (c, in[c], dryBuffer.getWritePointer (c), n);

    // Measures the chunk itself, not the delayed copy, so the input meter and the first analyser
    // ring get the input without the latency.
    const auto levels = measure (in, channels, n, monoScratch.getWritePointer (0));
    chunkInputPeak = levels.peak;
    chunkInputEnergy = levels.energy;
}

void DspEngine::splitIntoBands (const juce::AudioBuffer<float>& chunk, const EngineSettings& settings, int n) noexcept
{
    float frequencies[numCrossovers];

    for (int i = 0; i < numCrossovers; ++i)
    {
        auto& smoother = xoverSmoothers[i];
        smoother.setTargetValue (settings.xover[i]);
        // The cutoffs move once per chunk: the first smoothed value is used, and skipping n - 1
        // more keeps the ramp in real time. At 48000 Hz the 50 ms ramp is 2400 samples, so with
        // chunks of 512 it ends within the fifth.
        frequencies[i] = smoother.getNextValue();
        smoother.skip (n - 1);
    }

    crossover.setFrequencies (frequencies);

    // The dry signal goes through the same all-pass responses as the bands,
    // so the mix blends two signals of the same phase and never combs.
    crossover.split (chunk, bandBuffers, n, &dryBuffer);
}

void DspEngine::runBands (const EngineSettings& settings, int channels, int n) noexcept
{
    const int lookahead = getLookaheadSamples (settings);

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = settings.band[b];

        // A band that is off is still heard, so it is saturated like the others.
        harmonics.processBand (b, bandBuffers[b], channels, n);

        auto& blendSmoother = blendSmoothers[b];
        // Detector 1 fades the blend towards 1 and any other value towards 0, again with one value
        // per chunk.
        blendSmoother.setTargetValue (band.detector == 1 ? 1.0f : 0.0f);
        const float blend = blendSmoother.getNextValue();
        blendSmoother.skip (n - 1);

        if (band.on)
            bandBank.setBand (b, band, blend, harmonics.getDetectorDrive(), lookahead, settings.dspVersion);
        else
            bandBank.setBandOff (b);
    }

    // The six bands' dynamics run side by side, one band a lane.
    float meters[numBands];
    // Runs once for all bands, so each band must have been saturated and given its settings, or
    // switched off, in the loop above.
    bandBank.process (bandBuffers, channels, n, lookahead, meters);

    for (int b = 0; b < numBands; ++b)
        bandGainDb[b].store (meters[b], std::memory_order_relaxed);
}

void DspEngine::sumBands (juce::AudioBuffer<float>& chunk, int channels, int n) noexcept
{
    // The right pointer is null for a mono chunk, which the sample loop below tests before it
    // writes.
    float* out[2] = { chunk.getWritePointer (0), channels > 1 ? chunk.getWritePointer (1) : nullptr };

    // The bands that are heard, in order, with their levels; a band whose
    // level is still moving follows its recursion sample by sample.
    const float* heard[2][numBands];
    float levels[numBands];
    int bandOf[numBands];
    bool moving[numBands];
    int count = 0;
    bool anyMoving = false;

    for (int b = 0; b < numBands; ++b)
    {
        const float target = bandTargets[b];
        const float level = bandLevels[b];

        // A fade-out counts as finished below 1e-4, which is -80 dB. Setting the level to exactly
        // 0 lets a later unmute start from silence.
        if (target == 0.0f && level < 1.0e-4f)
        {
            bandLevels[b] = 0.0f;
            continue;
        }

        // The lists are packed, so `bandOf` leads back to the band: with the second band silent,
        // `count` is 5 and `bandOf` holds 0, 2, 3, 4, 5.
        heard[0][count] = bandBuffers[b].getReadPointer (0);
        heard[1][count] = bandBuffers[b].getReadPointer (1);
        levels[count] = level;
        bandOf[count] = b;
        moving[count] = level != target;
        anyMoving = anyMoving || moving[count];
        ++count;
    }

    if (! anyMoving)
    {
        // Settled: the recursion would give the same level at every sample.
        for (int c = 0; c < channels; ++c)
            sumSettled (out[c], heard[c], levels, count, n);
        return;
    }

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (out[c], n);

    // Adds in the same band order as the settled path, with settled bands taking the constant-gain
    // route.
    for (int k = 0; k < count; ++k)
    {
        if (! moving[k])
        {
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::addWithMultiply (out[c], heard[c][k], levels[k], n);
            continue;
        }

        const float target = bandTargets[bandOf[k]];
        float level = levels[k];

        for (int i = 0; i < n; ++i)
        {
            // Closes a fixed fraction of the remaining distance per sample. A mute from level 1 at
            // 48000 Hz is at 0.37 after 480 samples and under 1e-4 after about 4420, roughly 92
            // ms.
            level = target + (level - target) * bandLevelCoeff;
            out[0][i] += level * heard[0][k][i];

            if (out[1] != nullptr)
                out[1][i] += level * heard[1][k][i];
        }

        // Stored so that the next chunk carries on from the level this one reached, without a step
        // at the boundary.
        bandLevels[bandOf[k]] = level;
    }
}

void DspEngine::mixAndTrim (juce::AudioBuffer<float>& chunk, const EngineSettings& settings, int channels, int n) noexcept
{
    mixSmoother.setTargetValue (settings.mix);
    // A trim at or below the meter floor means true silence, not merely a very small gain.
    // Otherwise -6 dB gives 10^-0.3, about 0.501.
    trimSmoother.setTargetValue (settings.outputTrim > meterFloorDb ? std::pow (10.0f, 0.05f * settings.outputTrim) : 0.0f);

    float* wet[2] = { chunk.getWritePointer (0), chunk.getWritePointer (channels - 1) };
    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };

    // The smoothers' values in pieces, then each channel's samples in one
    // loop the compiler turns into vector code.
    constexpr int piece = 64;
    float mix[piece], dryGain[piece], trim[piece];

    for (int start = 0; start < n; start += piece)
    {
        const int len = std::min (piece, n - start);

        // If either value is still moving, both are drawn sample by sample, so the two smoothers
        // advance together.
        if (mixSmoother.isSmoothing() || trimSmoother.isSmoothing())
        {
            for (int i = 0; i < len; ++i)
            {
                mix[i] = mixSmoother.getNextValue();
                // Only the dry share is clamped. A mix of 0.3 gives 0.7 dry; a mix above 1 gives
                // no dry signal while the wet gain keeps the mix value as it is.
                dryGain[i] = 1.0f - juce::jlimit (0.0f, 1.0f, mix[i]);
                trim[i] = trimSmoother.getNextValue();
            }
        }
        else
        {
            const float m = mixSmoother.getTargetValue();
            std::fill (mix, mix + len, m);
            std::fill (dryGain, dryGain + len, 1.0f - juce::jlimit (0.0f, 1.0f, m));
            std::fill (trim, trim + len, trimSmoother.getTargetValue());
        }

        for (int c = 0; c < channels; ++c)
        {
            float* w = wet[c] + start;
            const float* d = dry[c] + start;

            for (int i = 0; i < len; ++i)
            {
                const float y = (dryGain[i] * d[i] + mix[i] * w[i]) * trim[i];
                // Checked after mix and trim, so an overflow in any earlier step reaches neither
                // the output nor the meters and analyser fed from it below.
                w[i] = isNonFinite (y) ? 0.0f : y;
            }
        }
    }

    const float* out[2] = { wet[0], wet[1] };
    const auto levels = measure (out, channels, n, monoScratch.getWritePointer (0));
    chunkOutputPeak = levels.peak;
    chunkOutputEnergy = levels.energy;
}

void DspEngine::processChunked (juce::AudioBuffer<float>& buffer, const EngineSettings& settings) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();

    if (! prepared)
    {
        clearChannels (buffer, channels, numSamples);
        return;
    }

    double inputEnergy = 0.0, outputEnergy = 0.0;
    float inputPeak = 0.0f, outputPeak = 0.0f;

    // The block's meters come from each chunk's own linear sums, never back
    // through decibels, so levels near the float limit stay finite.
    for (int pos = 0; channels > 0 && pos < numSamples;)
    {
        // With a maximum of 512, a buffer of 1200 samples runs as 512, 512 and 176.
        const int len = std::min (numSamples - pos, maxBlockSize);
        // A view onto the caller's samples from `pos` on, so the work happens in place.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, pos, len);
        if (! runChunk (chunk, settings))
            break;

        // Energies add up across chunks while peaks take the larger one, so the result covers the
        // whole buffer however it was cut.
        inputEnergy += chunkInputEnergy;
        outputEnergy += chunkOutputEnergy;
        inputPeak = std::max (inputPeak, chunkInputPeak);
        outputPeak = std::max (outputPeak, chunkOutputPeak);

        pos += len;
    }

    // An empty buffer also gets here, with sums of 0, and sends the meters to the floor, unlike
    // process(), which leaves them alone.
    publishMeters (inputPeak, inputEnergy, outputPeak, outputEnergy, channels * numSamples);
}

// Passes the input through the dry delay at the length runDryPath() last set, so the signal keeps
// its latency under bypass. The filters, dynamics, meters and analyser rings are not touched.
void DspEngine::processBypassed (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();

    if (! prepared)
    {
        clearChannels (buffer, channels, numSamples);
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        sanitise (samples, numSamples);
        // Source and destination are the same memory, and the whole buffer goes through in one
        // call, not cut to `maxBlockSize`.
        dryDelay.process (c, samples, samples, numSamples);
    }
}
} // namespace velmora::dsp
