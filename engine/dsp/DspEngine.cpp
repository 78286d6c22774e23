#include "engine/dsp/DspEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::dsp
{
namespace
{
constexpr float startFrequencies[numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };

float toDb (float linear) noexcept
{
    return linear > 0.0f ? std::max (20.0f * std::log10 (linear), DspEngine::meterFloorDb) : DspEngine::meterFloorDb;
}

// Infinity and NaN both have every exponent bit set.
bool isNonFinite (float x) noexcept
{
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

void sanitise (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (isNonFinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace

DspEngine::DspEngine() = default;

int DspEngine::postFifoCapacityFor (int blockSize) noexcept
{
    return std::max (1024, 8 * blockSize);
}

void DspEngine::prepare (double newSampleRate, int newMaxBlockSize, const EngineSettings& settings)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    maxBlockSize = std::max (1, newMaxBlockSize);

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

    dryDelay.prepare (harmonics.getLatency4x() + (int) std::ceil (0.01 * sampleRate) + 8);

    preFifo.setCapacity (AnalyserFifo::initialCapacity);
    postFifo.setCapacity (postFifoCapacityFor (maxBlockSize));

    for (auto& smoother : xoverSmoothers)
        smoother.reset (sampleRate, 0.05);
    for (auto& smoother : blendSmoothers)
        smoother.reset (sampleRate, 0.05);
    mixSmoother.reset (sampleRate, 0.02);
    trimSmoother.reset (sampleRate, 0.02);

    bandLevelCoeff = std::exp (-1.0f / ((float) sampleRate * 0.01f));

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

int DspEngine::getLookaheadSamples (const EngineSettings& settings) const noexcept
{
    const int requested = juce::roundToInt (settings.lookaheadMs * 0.001 * sampleRate);
    return std::max (0, std::min (requested, (int) std::ceil (0.01 * sampleRate)));
}

int DspEngine::getLatencySamples (const EngineSettings& settings) const noexcept
{
    return getLookaheadSamples (settings) + harmonics.getOversamplerLatency (settings);
}

void DspEngine::updateBandTargets (const EngineSettings& settings) noexcept
{
    const bool anySolo = std::any_of (std::begin (settings.band), std::end (settings.band), [] (const BandSettings& b)
                                      { return b.solo; });

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = settings.band[b];
        bandTargets[b] = band.mute || (anySolo && ! band.solo) ? 0.0f : 1.0f;
    }
}

void DspEngine::process (juce::AudioBuffer<float>& chunk, const EngineSettings& settings) noexcept
{
    const int n = std::min (chunk.getNumSamples(), maxBlockSize);
    const int channels = std::min (chunk.getNumChannels(), 2);

    if (n < 1 || channels < 1)
        return;

    if (! prepared)
    {
        clearChannels (chunk, channels, n);
        return;
    }

    updateBandTargets (settings);

    if (resetRequest.exchange (false))
        reset();

    for (int c = 0; c < channels; ++c)
        sanitise (chunk.getWritePointer (c), n);

    const int latency = getLatencySamples (settings);
    if (latency != currentLatency.load())
    {
        currentLatency.store (latency);
        latencyChanged.store (true);
    }

    runDryPath (chunk, channels, n, latency);
    preFifo.push (monoScratch.getReadPointer (0), n);

    inputPeakDb.store (toDb (chunkInputPeak), std::memory_order_relaxed);
    inputRmsDb.store (toDb ((float) std::sqrt (chunkInputEnergy / std::max (1, channels * n))), std::memory_order_relaxed);

    splitIntoBands (chunk, settings, n);
    harmonics.beginChunk (settings, n);
    runBands (settings, channels, n);
    sumBands (chunk, channels, n);
    exciter.process (chunk, channels, n, settings.harmOut);
    mixAndTrim (chunk, settings, channels, n);

    postFifo.push (monoScratch.getReadPointer (0), n);
    outputPeakDb.store (toDb (chunkOutputPeak), std::memory_order_relaxed);
    outputRmsDb.store (toDb ((float) std::sqrt (chunkOutputEnergy / std::max (1, channels * n))), std::memory_order_relaxed);
}

void DspEngine::runDryPath (const juce::AudioBuffer<float>& chunk, int channels, int n, int latency) noexcept
{
    dryDelay.setDelay (latency);

    const float* in[2] = { chunk.getReadPointer (0), chunk.getReadPointer (channels - 1) };
    float* dry[2] = { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };
    float* mono = monoScratch.getWritePointer (0);
    const float scale = 1.0f / (float) channels;
    float peak = 0.0f;
    double energy = 0.0;

    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;

        for (int c = 0; c < channels; ++c)
        {
            const float x = in[c][i];
            sum += x * scale;
            peak = std::max (peak, std::abs (x));
            energy += (double) x * x;
            dry[c][i] = dryDelay.process (c, x);
        }

        // Each side is scaled before the sum, so two full-range sides near
        // the float limit still give a finite mono sample.
        mono[i] = sum;
    }

    chunkInputPeak = peak;
    chunkInputEnergy = energy;
}

void DspEngine::splitIntoBands (const juce::AudioBuffer<float>& chunk, const EngineSettings& settings, int n) noexcept
{
    float frequencies[numCrossovers];

    for (int i = 0; i < numCrossovers; ++i)
    {
        auto& smoother = xoverSmoothers[i];
        smoother.setTargetValue (settings.xover[i]);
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
    bandBank.process (bandBuffers, channels, n, lookahead, meters);

    for (int b = 0; b < numBands; ++b)
        bandGainDb[b].store (meters[b], std::memory_order_relaxed);
}

void DspEngine::sumBands (juce::AudioBuffer<float>& chunk, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (chunk.getWritePointer (c), n);

    float* out[2] = { chunk.getWritePointer (0), channels > 1 ? chunk.getWritePointer (1) : nullptr };

    for (int b = 0; b < numBands; ++b)
    {
        const float target = bandTargets[b];
        float level = bandLevels[b];

        if (target == 0.0f && level < 1.0e-4f)
        {
            bandLevels[b] = 0.0f;
            continue;
        }

        const float* left = bandBuffers[b].getReadPointer (0);
        const float* right = bandBuffers[b].getReadPointer (1);

        if (level == target)
        {
            // Settled: the recursion would give the same level at every sample.
            juce::FloatVectorOperations::addWithMultiply (out[0], left, level, n);
            if (out[1] != nullptr)
                juce::FloatVectorOperations::addWithMultiply (out[1], right, level, n);
            continue;
        }

        for (int i = 0; i < n; ++i)
        {
            level = target + (level - target) * bandLevelCoeff;
            out[0][i] += level * left[i];

            if (out[1] != nullptr)
                out[1][i] += level * right[i];
        }

        bandLevels[b] = level;
    }
}

void DspEngine::mixAndTrim (juce::AudioBuffer<float>& chunk, const EngineSettings& settings, int channels, int n) noexcept
{
    mixSmoother.setTargetValue (settings.mix);
    trimSmoother.setTargetValue (settings.outputTrim > meterFloorDb ? std::pow (10.0f, 0.05f * settings.outputTrim) : 0.0f);

    float* wet[2] = { chunk.getWritePointer (0), chunk.getWritePointer (channels - 1) };
    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };
    float* mono = monoScratch.getWritePointer (0);
    const float scale = 1.0f / (float) channels;
    float peak = 0.0f;
    double energy = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const float m = mixSmoother.getNextValue();
        const float d = 1.0f - juce::jlimit (0.0f, 1.0f, m);
        const float t = trimSmoother.getNextValue();
        float sum = 0.0f;

        for (int c = 0; c < channels; ++c)
        {
            float y = (d * dry[c][i] + m * wet[c][i]) * t;

            if (isNonFinite (y))
                y = 0.0f;

            wet[c][i] = y;
            sum += y * scale;
            peak = std::max (peak, std::abs (y));
            energy += (double) y * y;
        }

        mono[i] = sum;
    }

    chunkOutputPeak = peak;
    chunkOutputEnergy = energy;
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
        const int len = std::min (numSamples - pos, maxBlockSize);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, pos, len);
        process (chunk, settings);

        inputEnergy += chunkInputEnergy;
        outputEnergy += chunkOutputEnergy;
        inputPeak = std::max (inputPeak, chunkInputPeak);
        outputPeak = std::max (outputPeak, chunkOutputPeak);

        pos += len;
    }

    const double total = std::max (1, channels * numSamples);
    inputPeakDb.store (toDb (inputPeak));
    outputPeakDb.store (toDb (outputPeak));
    inputRmsDb.store (toDb ((float) std::sqrt (inputEnergy / total)));
    outputRmsDb.store (toDb ((float) std::sqrt (outputEnergy / total)));
}

void DspEngine::processBypassed (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();

    if (! prepared)
    {
        clearChannels (buffer, channels, numSamples);
        return;
    }

    float* samples[2] = { channels > 0 ? buffer.getWritePointer (0) : nullptr, channels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            const float x = samples[c][i];
            samples[c][i] = dryDelay.process (c, isNonFinite (x) ? 0.0f : x);
        }
    }
}
} // namespace velmora::dsp
