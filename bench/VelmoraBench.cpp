// Costs of the audio path, reported as CPU time per second of stereo 48 kHz
// audio (the window's costs are in EditorBench.cpp); and an offline mode that
// renders a WAV file through the processor:
//
//   velmora_bench --render IN.wav OUT.wav [--block N] [parameterId=value ...]
//
// Values are plain parameter values (dB, Hz, ms, 0/1 for switches).

#include "bench/OfflineRender.h"
#include "engine/VelmoraAudioProcessor.h"
#include "engine/dsp/BandDynamicsBank.h"
#include "engine/dsp/CrossoverNetwork.h"
#include "engine/dsp/HalfBandOversampler.h"
#include "engine/dsp/SimdDispatch.h"
#include "support/ProcessSandbox.h"
#include "support/ReferenceCrossover.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// The two values belong together: 48000 samples at 48 kHz last one second, so the time of one
// benchmark iteration reads directly as CPU time per second of audio.
constexpr double sampleRate = 48000.0;
constexpr int secondLength = 48000;

/** One second of stereo noise at about -12 dBFS, the same every run. */
const juce::AudioBuffer<float>& noiseSecond()
{
    // Built on the first call and kept, so later benchmarks read the same samples. The callers
    // fetch it before their timed loop, which keeps the fill out of the results.
    static const juce::AudioBuffer<float> noise = []
    {
        juce::AudioBuffer<float> buffer (2, secondLength);
        juce::Random random (1);
        // nextFloat gives 0 up to but not including 1, so samples run from -0.25 to just under
        // 0.25, a peak of about -12 dBFS. One generator fills the channels in turn, so left and
        // right differ.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < secondLength; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        return buffer;
    }();
    return noise;
}

/** One second of silence, and of a full-scale 100 Hz square wave. */
const juce::AudioBuffer<float>& silentSecond()
{
    static const juce::AudioBuffer<float> silence = []
    {
        juce::AudioBuffer<float> buffer (2, secondLength);
        // A new AudioBuffer does not clear its memory, so the silence has to be written.
        buffer.clear();
        return buffer;
    }();
    return silence;
}

const juce::AudioBuffer<float>& squareSecond()
{
    static const juce::AudioBuffer<float> square = []
    {
        juce::AudioBuffer<float> buffer (2, secondLength);
        // The sign flips every 240 samples: 0 to 239 are +1, 240 to 479 are -1. A period of 480
        // samples at 48 kHz is 100 Hz, and both channels are equal.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < secondLength; ++i)
                buffer.setSample (ch, i, (i / 240) % 2 == 0 ? 1.0f : -1.0f);
        return buffer;
    }();
    return square;
}

enum class Signal
{
    noise,
    silence,
    square
};

// The widest choice permits the AVX2 loops, sseOnly forbids them; processOneSecond passes the
// choice on through allowAvx2.
enum class Lanes
{
    widest,
    sseOnly
};

using Setup = std::function<void (VelmoraAudioProcessor&)>;

// Changes nothing, so the default case runs through the same code as the cases with settings.
void defaultSettings (VelmoraAudioProcessor&) {}

// The most expensive dynamics: 10 ms lookahead, every band on with the
// detector high-pass and a soft knee, RMS and peak detectors both in use,
// upward and downward bands, and a parallel mix.
void expensiveDynamics (VelmoraAudioProcessor& p)
{
    p.setParameterFromPlainValue ("lookaheadMs", 10.0f);
    p.setParameterFromPlainValue ("mix", 0.5f);

    for (int b = 0; b < velmora::numBands; ++b)
    {
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "detHpfHz"), 120.0f);
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "knee"), 12.0f);
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "thresh"), -30.0f);
        // Over six bands the detector runs 0, 1, 0, 1, 0, 1 and the mode 1, 0, 0, 1, 0, 0, so both
        // detectors meet both modes: bands 0 and 3 pair mode 1 with detectors 0 and 1, bands 1 and
        // 2 do the same for mode 0.
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "detector"), (float) (b % 2));
        p.setParameterFromPlainValue (velmora::bandParameterId (b, "mode"), (float) (b % 3 == 0 ? 1 : 0));
    }
}

// The most expensive settings of all: those dynamics with every band saturated
// audibly at full drive inside the 4x oversamplers, and the exciter on.
void mostExpensive (VelmoraAudioProcessor& p)
{
    // The dynamics come first and the saturation settings are added on top, so the difference
    // between the two cases is the cost of the harmonics stages.
    expensiveDynamics (p);
    p.setParameterFromPlainValue ("harmInMode", 1.0f);
    p.setParameterFromPlainValue ("harmOs", 2.0f);
    p.setParameterFromPlainValue ("harmIn", 1.0f);
    p.setParameterFromPlainValue ("harmOut", 1.0f);
}

// Runs the chosen signal through a whole processor. Construction, settings and preparation lie
// outside the timed loop; the processor is not reset between iterations, so its filters and
// detectors carry on from one second into the next.
void processOneSecond (benchmark::State& state, const Setup& setup, Signal signal = Signal::noise, Lanes lanes = Lanes::widest)
{
    // Set before the processor is constructed and prepared, so the choice already holds if either
    // step reads it.
    velmora::dsp::simd::allowAvx2 (lanes == Lanes::widest);
    const int blockSize = static_cast<int> (state.range (0));
    // Declared before the processor so that JUCE is set up first and, as locals go in reverse
    // order, shut down last.
    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraAudioProcessor processor;
    // The settings are applied before prepareToPlay, so lookahead and oversampling already have
    // their values when the processor prepares.
    setup (processor);
    // prepareToPlay does not store the rate and block size in the AudioProcessor base class; a
    // host wrapper normally makes this call first.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Despite its name, this refers to whichever of the three signals was asked for.
    const auto& noise = signal == Signal::silence ? silentSecond() : signal == Signal::square ? squareSecond()
                                                                                              : noiseSecond();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // Only whole blocks run: 64 samples give 750 blocks, exactly 48000 samples, while 512 give
        // 93 blocks, 47616 samples.
        for (int pos = 0; pos + blockSize <= secondLength; pos += blockSize)
        {
            // processBlock overwrites the buffer with its output, so the input is copied in afresh
            // for each block. The copy is part of the measured time.
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (buffer.getWritePointer (ch), noise.getReadPointer (ch, pos), sizeof (float) * (size_t) blockSize);
            processor.processBlock (buffer, midi);
        }
        // Makes the result count as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel ("per second of audio");
    velmora::dsp::simd::allowAvx2 (true);
}

// Times any network that has matching setFrequencies and split calls, so the fast and the
// reference crossover get identical input and settings. The caller must have prepared the network.
template <typename Network>
void splitOneSecond (benchmark::State& state, Network& network)
{
    const int blockSize = static_cast<int> (state.range (0));
    const auto& noise = noiseSecond();
    juce::AudioBuffer<float> bands[velmora::numBands];
    // Sized once before the timing starts, so no allocation for these buffers is measured.
    for (auto& band : bands)
        band.setSize (2, blockSize);
    juce::AudioBuffer<float> dry (2, blockSize);
    // Five ascending split points divide the range into six bands.
    const float frequencies[velmora::numCrossovers] = { 120.0f, 350.0f, 1000.0f, 3500.0f, 10000.0f };

    for (auto _ : state)
    {
        for (int pos = 0; pos + blockSize <= secondLength; pos += blockSize)
        {
            // This constructor refers to the given samples at an offset instead of copying them.
            // It wants writable pointers, hence the const_cast; split must leave its input
            // unchanged, because the noise is shared by the other benchmarks.
            const juce::AudioBuffer<float> chunk (const_cast<float* const*> (noise.getArrayOfReadPointers()), 2, pos, blockSize);
            // split receives the dry buffer through a writable pointer, so it is refilled for each
            // block.
            for (int ch = 0; ch < 2; ++ch)
                dry.copyFrom (ch, 0, chunk, ch, 0, blockSize);
            // Set for every block although the values stay the same, so the cost of that call with
            // steady settings is included.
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

void crossoverFastSse (benchmark::State& state)
{
    // AVX2 is off from before prepare until the last block has been split, so the whole case runs
    // on the SSE forms.
    velmora::dsp::simd::allowAvx2 (false);
    crossoverFast (state);
    velmora::dsp::simd::allowAvx2 (true);
}

void crossoverReference (benchmark::State& state)
{
    velmora::test::ReferenceCrossover network;
    network.prepare (sampleRate);
    splitOneSecond (state, network);
}

/** The six bands' dynamics on a second of band audio: the bank, or six scalar bands one after another. */
void dynamicsOneSecond (benchmark::State& state, bool bank)
{
    const int blockSize = static_cast<int> (state.range (0));
    const auto& noise = noiseSecond();
    juce::AudioBuffer<float> bands[velmora::numBands];
    for (auto& band : bands)
        band.setSize (2, blockSize);

    // Both variants are prepared whichever one is measured; this lies outside the timed loop and
    // does not affect the result.
    velmora::dsp::BandDynamicsBank lanes;
    lanes.prepare (sampleRate);
    velmora::dsp::BandDynamics single[velmora::numBands];
    for (auto& b : single)
        b.prepare (sampleRate);

    velmora::BandSettings settings[velmora::numBands];
    for (int b = 0; b < velmora::numBands; ++b)
    {
        // Thresholds rise by 4 dB a band, from -40 dB in band 0 to -20 dB in band 5. Only band 5
        // works upward, so the bank has to handle both directions in one call.
        settings[b].thresh = -40.0f + 4.0f * (float) b;
        settings[b].knee = 6.0f;
        settings[b].upward = b == 5;
    }

    for (auto _ : state)
    {
        for (int pos = 0; pos + blockSize <= secondLength; pos += blockSize)
        {
            // The dynamics get these buffers writable, so each block starts from a fresh copy.
            // Every band receives the same full-range noise, not a filtered part of it.
            for (int b = 0; b < velmora::numBands; ++b)
                for (int ch = 0; ch < 2; ++ch)
                    bands[b].copyFrom (ch, 0, noise, ch, pos, blockSize);

            if (bank)
            {
                float meters[velmora::numBands];
                // The bank needs all its bands set before the single process call that handles
                // them together. The scalar branch sets and processes band by band with the same
                // arguments.
                for (int b = 0; b < velmora::numBands; ++b)
                    lanes.setBand (b, settings[b], 1.0f, 0.0f, 0, 2);
                lanes.process (bands, 2, blockSize, 0, meters);
                benchmark::DoNotOptimize (meters);
            }
            else
            {
                for (int b = 0; b < velmora::numBands; ++b)
                {
                    single[b].setParameters (settings[b], 1.0f, 0.0f, 0, 2);
                    benchmark::DoNotOptimize (single[b].processChunk (bands[b], 2, blockSize));
                }
            }
        }
        benchmark::DoNotOptimize (bands[0].getReadPointer (0));
    }
    state.SetLabel ("per second of audio");
}

void dynamicsBank (benchmark::State& state) { dynamicsOneSecond (state, true); }
void dynamicsBankSse (benchmark::State& state)
{
    velmora::dsp::simd::allowAvx2 (false);
    dynamicsOneSecond (state, true);
    velmora::dsp::simd::allowAvx2 (true);
}
void dynamicsScalar (benchmark::State& state) { dynamicsOneSecond (state, false); }

/** Six bands of stereo through a 4x oversampler and back, as the pre-saturation runs them. */
template <typename Oversampler>
void oversampleOneSecond (benchmark::State& state, Oversampler* (&oversamplers)[velmora::numBands])
{
    const int blockSize = static_cast<int> (state.range (0));
    const auto& noise = noiseSecond();
    juce::AudioBuffer<float> band (2, blockSize);

    for (auto _ : state)
    {
        for (int pos = 0; pos + blockSize <= secondLength; pos += blockSize)
        {
            // Each oversampler gets its own copy of the input, since processSamplesDown writes the
            // result back into band.
            for (auto* oversampler : oversamplers)
            {
                for (int ch = 0; ch < 2; ++ch)
                    band.copyFrom (ch, 0, noise, ch, pos, blockSize);

                // The block refers to band's memory. The oversampled signal stays inside the
                // oversampler between the two calls, so up must come before down.
                juce::dsp::AudioBlock<float> block (band);
                oversampler->processSamplesUp (block);
                oversampler->processSamplesDown (block);
            }
        }
        benchmark::DoNotOptimize (band.getReadPointer (0));
    }
    state.SetLabel ("per second of audio");
}

void oversampler4xFast (benchmark::State& state)
{
    // The array owns the oversamplers and must outlive the run; the pointers let both kinds pass
    // through the same template.
    velmora::dsp::HalfBandOversampler storage[velmora::numBands];
    velmora::dsp::HalfBandOversampler* oversamplers[velmora::numBands];
    for (int b = 0; b < velmora::numBands; ++b)
    {
        storage[b].prepare (2, (int) state.range (0));
        oversamplers[b] = &storage[b];
    }
    oversampleOneSecond (state, oversamplers);
}

void oversampler4xJuce (benchmark::State& state)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    std::vector<std::unique_ptr<Oversampling>> storage;
    Oversampling* oversamplers[velmora::numBands];
    for (int b = 0; b < velmora::numBands; ++b)
    {
        // The arguments are two channels and a factor given as a power of two, so 2 means 2 x 2 =
        // 4x, then maximum quality on and integer latency off. The objects are not copyable, so
        // the vector holds pointers.
        storage.push_back (std::make_unique<Oversampling> (2, 2, Oversampling::filterHalfBandPolyphaseIIR, true, false));
        // initProcessing allocates for the largest block and must come before the first
        // processSamplesUp.
        storage.back()->initProcessing ((size_t) state.range (0));
        oversamplers[b] = storage.back().get();
    }
    oversampleOneSecond (state, oversamplers);
}
} // namespace

// The name after the function becomes part of the benchmark's name. Block sizes 512 and 64 show
// the overhead of each call: 93 calls a second against 750.
BENCHMARK_CAPTURE (processOneSecond, defaults, Setup (defaultSettings))->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, expensiveDynamics, Setup (expensiveDynamics))->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, mostExpensive, Setup (mostExpensive))->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
// The cost must not follow the signal: silence and a full-scale square against the noise above.
BENCHMARK_CAPTURE (processOneSecond, defaultsSilence, Setup (defaultSettings), Signal::silence)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, defaultsSquare, Setup (defaultSettings), Signal::square)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, expensiveDynamicsSilence, Setup (expensiveDynamics), Signal::silence)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, expensiveDynamicsSquare, Setup (expensiveDynamics), Signal::square)->Arg (512)->Unit (benchmark::kMillisecond);
// The same with every loop held to its SSE form.
BENCHMARK_CAPTURE (processOneSecond, defaultsSse, Setup (defaultSettings), Signal::noise, Lanes::sseOnly)->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (processOneSecond, mostExpensiveSse, Setup (mostExpensive), Signal::noise, Lanes::sseOnly)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (crossoverFast)->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK (crossoverFastSse)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (dynamicsBank)->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond);
BENCHMARK (dynamicsBankSse)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (dynamicsScalar)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (crossoverReference)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (oversampler4xFast)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (oversampler4xJuce)->Arg (512)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Render mode is recognised only as the first argument. Program name and flag are skipped, so
    // for "--render a.wav b.wav --block 64" the renderer gets four arguments, starting with the
    // input path.
    if (argc > 1 && std::strcmp (argv[1], "--render") == 0)
        return velmora::bench::runOfflineRender (argc - 2, argv + 2);

    // Printed before Initialize, because the library prints its own help for this flag and ends
    // the process.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--help") == 0)
            std::printf ("velmora_bench [benchmark options]\n  Measures the audio path and the window.\n\n%s\n",
                         velmora::bench::renderUsage);

    // Initialize takes the flags it knows out of argv and lowers argc; whatever is left is
    // reported as an error.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Instruction counts of the window cases come from callgrind, which lacks
    // some of the AVX2 forms the engine uses: VELMORA_BENCH_NO_AVX2=1 keeps
    // the engine on its SSE forms (the same sound, bit for bit).
    if (const char* noAvx2 = std::getenv ("VELMORA_BENCH_NO_AVX2"); noAvx2 != nullptr && std::strcmp (noAvx2, "1") == 0)
        velmora::dsp::simd::allowAvx2 (false);

    // The window cases remember sizes and read settings: never the user's own.
    const auto home = velmora::test::enterSandboxHome();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removed only after the last benchmark has run, as the cases may use files there until then.
    velmora::test::removeSandboxHome (home);
    return 0;
}
