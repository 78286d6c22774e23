#pragma once

#include "engine/EngineSettings.h"
#include "engine/dsp/AnalyserFifo.h"
#include "engine/dsp/BandDynamicsBank.h"
#include "engine/dsp/SampleDelay.h"
#include "engine/dsp/CrossoverNetwork.h"
#include "engine/dsp/Exciter.h"
#include "engine/dsp/HarmonicsEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

namespace velmora::dsp
{
/**
    The processor's signal path: the latency-aligned dry path and the input
    tap, the six-band split, the per-band dynamics with lookahead, the
    solo/mute summation, the parallel mix and output trim, the output tap and
    the meters; plus the hand-off state the message thread reads (meters,
    analyser rings, the reset request and the latency).

    Everything is sized in prepare(); process(), processChunked() and
    processBypassed() never allocate, lock or wait. Until the first prepare()
    the engine outputs silence and touches nothing else.
*/
class DspEngine
{
public:
    static constexpr float meterFloorDb = -100.0f;

    DspEngine();

    /** Sizes everything for a sample rate (44100 if not positive) and a
        maximum chunk length (at least 1), then resets. settings are the
        current parameters: bands that are muted or left out by a solo start
        silent. The smoothers keep their targets, so a later prepare does not
        fade anything in again. */
    void prepare (double sampleRate, int maxBlockSize, const EngineSettings& settings = {});

    /** Clears the signal state: filters, detectors, delays; each band's
        solo/mute level goes to its current target. Smoothers, meters, rings
        and the latency are left alone. */
    void reset() noexcept;

    /** Any thread: the next chunk starts with a reset. */
    void requestReset() noexcept { resetRequest.store (true); }

    /** One chunk (1 or 2 channels, at most getMaxBlockSize() samples) in place. */
    void process (juce::AudioBuffer<float>& chunk, const EngineSettings& settings) noexcept;

    /** A host block of any length: processed in chunks of at most the prepared
        size over its first two channels (the rest are left alone), then the
        block's level meters are published: the largest chunk peaks and the
        energy-weighted mean of the chunk RMS values. */
    void processChunked (juce::AudioBuffer<float>& buffer, const EngineSettings& settings) noexcept;

    /** Delays the first two channels by the dry delay the last process() set,
        through the same delay line, so the timing stays continuous. */
    void processBypassed (juce::AudioBuffer<float>& buffer) noexcept;

    /** The lookahead in samples: at most 10 ms, never negative. */
    int getLookaheadSamples (const EngineSettings& settings) const noexcept;

    /** The latency in samples these settings give: lookahead plus the
        oversampler of the pre-saturation stage when it is in the path. */
    int getLatencySamples (const EngineSettings& settings) const noexcept;

    bool isPrepared() const noexcept { return prepared; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    /** The longest delay the dry line can give, in samples. */
    int getMaximumDryDelay() const noexcept { return dryDelay.getMaximumDelay(); }

    /** The solo/mute gain of a band (0..1). */
    float getBandLevel (int band) const noexcept { return bandLevels[band]; }

    /** The frequencies the crossover network uses at the moment. */
    float getCrossoverFrequency (int index) const noexcept { return crossover.getFrequency (index); }

    /** The pre-saturation stage and the exciter, for their latencies and level gain. */
    const HarmonicsEngine& getHarmonics() const noexcept { return harmonics; }
    const Exciter& getExciter() const noexcept { return exciter; }

    /** Capacity of both analyser rings for a prepared rate and block size. */
    static int analyserFifoCapacityFor (double sampleRate, int maxBlockSize) noexcept;

    //==============================================================================
    std::atomic<float> bandGainDb[numBands] {};
    std::atomic<float> outputPeakDb { meterFloorDb };
    std::atomic<float> outputRmsDb { meterFloorDb };
    std::atomic<float> inputPeakDb { meterFloorDb };
    std::atomic<float> inputRmsDb { meterFloorDb };

    AnalyserFifo preFifo;
    AnalyserFifo postFifo;

    /** Raised by the message thread, consumed by the audio thread. */
    std::atomic<bool> resetRequest { false };

    /** Latency in samples the engine last computed; stored before latencyChanged is raised. */
    std::atomic<int> currentLatency { 0 };
    std::atomic<bool> latencyChanged { false };

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** process() without the meters: false when nothing ran. */
    bool runChunk (juce::AudioBuffer<float>& chunk, const EngineSettings& settings) noexcept;
    void publishMeters (float inputPeak, double inputEnergy, float outputPeak, double outputEnergy, int values) noexcept;
    void runDryPath (const juce::AudioBuffer<float>& chunk, int channels, int n, int latency) noexcept;
    void splitIntoBands (const juce::AudioBuffer<float>& chunk, const EngineSettings& settings, int n) noexcept;
    void runBands (const EngineSettings& settings, int channels, int n) noexcept;
    void sumBands (juce::AudioBuffer<float>& chunk, int channels, int n) noexcept;
    void mixAndTrim (juce::AudioBuffer<float>& chunk, const EngineSettings& settings, int channels, int n) noexcept;
    void updateBandTargets (const EngineSettings& settings) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    bool prepared = false;

    CrossoverNetwork crossover;
    HarmonicsEngine harmonics;
    BandDynamicsBank bandBank;
    Exciter exciter;

    Smoother xoverSmoothers[numCrossovers];
    Smoother blendSmoothers[numBands];
    Smoother mixSmoother, trimSmoother;

    float bandLevels[numBands] {};
    float bandTargets[numBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float bandLevelCoeff = 0.0f;

    juce::AudioBuffer<float> bandBuffers[numBands];
    juce::AudioBuffer<float> dryBuffer, monoScratch;

    SampleDelay dryDelay;

    // Measured by the dry path and the mix stage of the chunk in hand.
    float chunkInputPeak = 0.0f, chunkOutputPeak = 0.0f;
    double chunkInputEnergy = 0.0, chunkOutputEnergy = 0.0;

    JUCE_DECLARE_NON_COPYABLE (DspEngine)
};
} // namespace velmora::dsp
