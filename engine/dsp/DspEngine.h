#pragma once

#include "engine/EngineSettings.h"
#include "engine/dsp/AnalyserFifo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace velmora::dsp
{
/**
    The processor's DSP engine: the hand-off state shared with the message
    thread (meters, analyser rings, reset request, latency) and the audio path.

    Until the processing stages arrive the audio passes through unchanged.
*/
class DspEngine
{
public:
    static constexpr float meterFloorDb = -100.0f;

    DspEngine();

    /** Sizes every buffer and ring for the given rate and maximum block size. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Capacity of the output ring for a prepared block size. */
    static int postFifoCapacityFor (int maxBlockSize) noexcept;

    AnalyserFifo preFifo;
    AnalyserFifo postFifo;

    /** Raised by the message thread, consumed by the audio thread. */
    std::atomic<bool> resetRequest { false };

    /** Latency in samples the engine last computed; stored before latencyChanged is raised. */
    std::atomic<int> currentLatency { 0 };
    std::atomic<bool> latencyChanged { false };

    std::atomic<float> inputPeakDb { meterFloorDb };
    std::atomic<float> inputRmsDb { meterFloorDb };
    std::atomic<float> outputPeakDb { meterFloorDb };
    std::atomic<float> outputRmsDb { meterFloorDb };
    std::atomic<float> bandGainDb[numBands] {};

private:
    JUCE_DECLARE_NON_COPYABLE (DspEngine)
};
} // namespace velmora::dsp
