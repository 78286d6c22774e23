#include "engine/dsp/HarmonicsEngine.h"

#include "engine/dsp/HarmonicShaper.h"

#include <algorithm>
#include <cmath>

namespace velmora::dsp
{
namespace
{
constexpr float activeDriveThreshold = 1.0e-4f;
constexpr float crossfadeStopLevel = 0.001f;
constexpr float legacyDcPole = 0.995f;

bool isLegacy (const EngineSettings& settings) noexcept
{
    return settings.dspVersion < 2;
}

// A smoother's next values; a settled one gives its target throughout.
template <typename Smoother>
void fillRamp (Smoother& smoother, float* ramp, int n) noexcept
{
    if (! smoother.isSmoothing())
    {
        std::fill (ramp, ramp + n, smoother.getTargetValue());
        return;
    }

    for (int i = 0; i < n; ++i)
        ramp[i] = smoother.getNextValue();
}
} // namespace

HarmonicsEngine::HarmonicsEngine() = default;
HarmonicsEngine::~HarmonicsEngine() = default;

void HarmonicsEngine::prepareOversampler (std::unique_ptr<Oversampler>& oversampler, int stages, int blockSize)
{
    // Kept across prepares: its filters are designed once.
    if (oversampler == nullptr)
        oversampler = std::make_unique<Oversampler>();

    oversampler->prepare (stages, blockSize);
}

void HarmonicsEngine::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    maxBlockSize = juce::jmax (1, newMaxBlockSize);

    audibleMixRamp.assign (static_cast<size_t> (maxBlockSize), 0.0f);
    compGainRamp.assign (static_cast<size_t> (maxBlockSize), 1.0f);
    cleanBuffer.setSize (2, maxBlockSize, false, false, false);

    for (auto& oversampler : oversamplers2x)
        prepareOversampler (oversampler, 1, maxBlockSize);

    for (auto& oversampler : oversamplers4x)
        prepareOversampler (oversampler, 2, maxBlockSize);

    latency2x = juce::roundToInt (oversamplers2x[0]->getLatencyInSamples());
    latency4x = juce::roundToInt (oversamplers4x[0]->getLatencyInSamples());

    // The ramps keep their targets, so a new prepare does not fade anything in.
    driveSmoother.reset (sampleRate, 0.02);
    audibleMixSmoother.reset (sampleRate, 0.03);
    compSmoother.reset (sampleRate, 0.05);

    // A 5 Hz pole at every rate.
    dcCoeffV2 = static_cast<float> (std::exp (-31.41592653589793 / sampleRate));

    reset();
}

void HarmonicsEngine::reset() noexcept
{
    for (auto& oversampler : oversamplers2x)
        if (oversampler != nullptr)
            oversampler->reset();

    for (auto& oversampler : oversamplers4x)
        if (oversampler != nullptr)
            oversampler->reset();

    for (int b = 0; b < numBands; ++b)
        for (int c = 0; c < 2; ++c)
            dcX1[b][c] = dcY1[b][c] = 0.0f;
}

int HarmonicsEngine::getOversamplerLatency (const EngineSettings& settings) const noexcept
{
    if (settings.harmInMode != 1 || settings.lowLatency || settings.harmOs <= 0)
        return 0;

    return settings.harmOs == 1 ? latency2x : latency4x;
}

void HarmonicsEngine::beginChunk (const EngineSettings& settings, int numSamples) noexcept
{
    chunkLength = juce::jlimit (0, static_cast<int> (audibleMixRamp.size()), numSamples);
    audiblePath = false;
    oversampled = false;

    if (chunkLength == 0)
        return;

    const bool legacy = isLegacy (settings);
    const bool audibleMode = settings.harmInMode == 1;

    driveSmoother.setTargetValue (settings.harmIn);
    drive = driveSmoother.getNextValue();
    driveSmoother.skip (chunkLength - 1);

    // The drive holds still between moves, and with it the normalisation.
    shaperGain = 5.0f * drive + 1.0f;
    if (shaperGain != normalisedGain)
    {
        shaperNorm = std::tanh (shaperGain);
        normalisedGain = shaperGain;
    }
    shaperWet = legacy ? 1.0f : juce::jlimit (0.0f, 1.0f, drive / 0.1f);
    detectorDrive = audibleMode ? 0.0f : 5.0f * drive;
    dcPole = legacy ? legacyDcPole : dcCoeffV2;

    audibleMixSmoother.setTargetValue (audibleMode ? 1.0f : 0.0f);
    compSmoother.setTargetValue (settings.harmComp ? std::pow (10.0f, 0.05f * (-6.0f * drive)) : 1.0f);

    fillRamp (audibleMixSmoother, audibleMixRamp.data(), chunkLength);
    fillRamp (compSmoother, compGainRamp.data(), chunkLength);

    // Legacy states leave the bands alone at zero drive; current ones always
    // run the path, where zero drive makes the shaper the identity.
    const bool harmonicsActive = drive > activeDriveThreshold || ! legacy;

    // After a switch to "Detector Only" the path keeps running until its
    // crossfade has died away, including the chunk in which it reaches zero:
    // stopping early would cut the rest of the fade off with a click.
    const float fadeLevel = std::max (audibleMixRamp[0], audibleMixRamp[(size_t) chunkLength - 1]);
    audiblePath = harmonicsActive && (audibleMode || fadeLevel > crossfadeStopLevel);
    oversampled = harmonicsActive && audibleMode && settings.harmOs > 0 && ! settings.lowLatency;
    oversamplingChoice = settings.harmOs;
}

void HarmonicsEngine::saturate (int bandIndex, juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept
{
    if (! oversampled)
    {
        for (int c = 0; c < numChannels; ++c)
            applyHarmonicShaper (band.getWritePointer (c), numSamples, shaperGain, shaperNorm, shaperWet);

        return;
    }

    auto& oversampler = oversamplingChoice == 1 ? *oversamplers2x[(size_t) bandIndex]
                                                : *oversamplers4x[(size_t) bandIndex];

    juce::dsp::AudioBlock<float> block (band.getArrayOfWritePointers(),
                                        static_cast<size_t> (numChannels),
                                        static_cast<size_t> (numSamples));
    auto upsampled = oversampler.processSamplesUp (block);
    const int upsampledLength = static_cast<int> (upsampled.getNumSamples());

    // The oversampler's buffers hold two channels; a mono chunk only fills the first.
    for (int c = 0; c < numChannels; ++c)
        applyHarmonicShaper (upsampled.getChannelPointer ((size_t) c), upsampledLength, shaperGain, shaperNorm, shaperWet);

    oversampler.processSamplesDown (block);
}

void HarmonicsEngine::processBand (int bandIndex, juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept
{
    const int channels = juce::jmin (numChannels, 2, band.getNumChannels());
    const int n = juce::jmin (numSamples, chunkLength, band.getNumSamples());

    if (! audiblePath || channels < 1 || n < 1 || bandIndex < 0 || bandIndex >= numBands)
        return;

    for (int c = 0; c < channels; ++c)
        cleanBuffer.copyFrom (c, 0, band, c, 0, n);

    saturate (bandIndex, band, channels, n);

    const float* mixRamp = audibleMixRamp.data();
    const float* compRamp = compGainRamp.data();
    const float pole = dcPole;

    // The DC blocker of each channel is a recursion; the two channels run in
    // one loop, so their chains overlap.
    float* samples[2] = { band.getWritePointer (0), band.getWritePointer (channels - 1) };
    const float* clean[2] = { cleanBuffer.getReadPointer (0), cleanBuffer.getReadPointer (channels - 1) };
    float x1[2] = { dcX1[bandIndex][0], dcX1[bandIndex][1] };
    float y1[2] = { dcY1[bandIndex][0], dcY1[bandIndex][1] };

    const auto step = [&] (int c, int i)
    {
        const float x = samples[c][i];
        const float y = pole * y1[c] + x - x1[c];
        samples[c][i] = (y * compRamp[i] - clean[c][i]) * mixRamp[i] + clean[c][i];
        x1[c] = x;
        y1[c] = y;
    };

    if (channels > 1)
    {
        for (int i = 0; i < n; ++i)
        {
            step (0, i);
            step (1, i);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
            step (0, i);
    }

    for (int c = 0; c < channels; ++c)
    {
        // A band that overflowed would leave the filters stuck at NaN for
        // good; start them afresh instead.
        if (! std::isfinite (x1[c]) || ! std::isfinite (y1[c]))
        {
            x1[c] = y1[c] = 0.0f;
            oversamplers2x[(size_t) bandIndex]->reset();
            oversamplers4x[(size_t) bandIndex]->reset();
        }

        dcX1[bandIndex][c] = x1[c];
        dcY1[bandIndex][c] = y1[c];
    }
}
} // namespace velmora::dsp
