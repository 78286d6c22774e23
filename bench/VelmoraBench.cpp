// Costs of the audio path, reported as CPU time per second of stereo 48 kHz
// audio; and an offline mode that renders a WAV file through the processor:
//
//   velmora_bench --render IN.wav OUT.wav [--block N] [parameterId=value ...]
//
// Values are plain parameter values (dB, Hz, ms, 0/1 for switches).

#include "bench/OfflineRender.h"
#include "engine/VelmoraAudioProcessor.h"
#include "engine/dsp/CrossoverNetwork.h"
#include "support/ReferenceCrossover.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int secondLength = 48000;

/** One second of stereo noise at about -12 dBFS, the same every run. */
const juce::AudioBuffer<float>& noiseSecond()
{
    static const juce::AudioBuffer<float> noise = []
    {
        juce::AudioBuffer<float> buffer (2, secondLength);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < secondLength; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        return buffer;
    }();
    return noise;
}

using Setup = std::function<void (VelmoraAudioProcessor&)>;

void defaultSettings (VelmoraAudioProcessor&) {}

// The most expensive settings the engine has so far: 10 ms lookahead, every
// band on with the detector high-pass and a soft knee, RMS and peak detectors
// both in use, upward and downward bands, and a parallel mix.
void expensiveSettings (VelmoraAudioProcessor& p)
{
    p.setParameterFromPlainValue ("lookaheadMs", 10.0f);
    p.setParameterFromPlainValue ("mix", 0.5f);

    for (int b = 0; b < velmora::numBands; ++b)
    {
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "detHpfHz"), 120.0f);
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "knee"), 12.0f);
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "thresh"), -30.0f);
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "detector"), (float) (b % 2));
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "mode"), (float) (b % 3 == 0 ? 1 : 0));
    }
}

void processOneSecond (benchmark::State& state, const Setup& setup)
{
    const int blockSize = static_cast<int> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraAudioProcessor processor;
    setup (processor);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto& noise = noiseSecond();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int pos = 0; pos + blockSize <= secondLength; pos += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (buffer.getWritePointer (ch), noise.getReadPointer (ch, pos), sizeof (float) * (size_t) blockSize);
            processor.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel ("per second of audio");
}

template <typename Network>
void splitOneSecond (benchmark::State& state, Network& network)
{
    const int blockSize = static_cast<int> (state.range (0));
    const auto& noise = noiseSecond();
    juce::AudioBuffer<float> bands[velmora::numBands];
    for (auto& band : bands)
        band.setSize (2, blockSize);
    juce::AudioBuffer<float> dry (2, blockSize);
    const float frequencies[velmora::numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };

    for (auto _ : state)
    {
        for (int pos = 0; pos + blockSize <= secondLength; pos += blockSize)
        {
            const juce::AudioBuffer<float> chunk (const_cast<float* const*> (noise.getArrayOfReadPointers()), 2, pos, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                dry.copyFrom (ch, 0, chunk, ch, 0, blockSize);
            network.setFrequencies (frequencies);
            network.split (chunk, bands, blockSize, &dry);
        }
        benchmark::DoNotOptimize (bands[0].getReadPointer (0));
    }
    state.SetLabel ("per second of audio");
}

void crossoverFast (benchmark::State& state)
{
    velmora::dsp::CrossoverNetwork network;
    network.prepare ({ sampleRate, (juce::uint32) state.range (0), 2 });
    splitOneSecond (state, network);
}

void crossoverReference (benchmark::State& state)
{
    velmora::test::ReferenceCrossover network;
    network.prepare (sampleRate);
    splitOneSecond (state, network);
}
} // namespace

BENCHMARK_CAPTURE (processOneSecond, defaults, Setup (defaultSettings))->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, mostExpensive, Setup (expensiveSettings))->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK (crossoverFast)->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK (crossoverReference)->Arg (512)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], "--render") == 0)
        return velmora::bench::runOfflineRender (argc - 2, argv + 2);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
