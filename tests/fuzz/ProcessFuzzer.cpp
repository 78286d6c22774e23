// Audio and MIDI through the processor. The first bytes choose the sample
// rate, block size and some parameter values, the next ones are MIDI bytes,
// the rest raw float samples (NaN, infinity and FLT_MAX included). The output,
// the meters and the analyser rings must stay finite.
//
// One processor serves every input: the parameters the last input set go back
// to their defaults and prepareToPlay clears the audio state, so each input
// starts where a new processor would, without designing the oversamplers'
// filters again. VELMORA_FUZZ_FRESH_PROCESSOR=1 builds a new processor for
// every input instead.

#include "FuzzSupport.h"

#include "engine/VelmoraAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class Input
{
public:
    Input (const std::uint8_t* d, std::size_t s)
        : data (d), size (s) {}

    std::uint8_t byte() { return position < size ? data[position++] : 0; }
    std::size_t remaining() const { return size - position; }

    const std::uint8_t* take (std::size_t count)
    {
        const auto* start = data + position;
        position += count;
        return start;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

void requireFiniteRing (velmora::dsp::AnalyserFifo& fifo)
{
    float samples[512];
    for (int got; (got = fifo.read (samples, 512)) > 0;)
        for (int i = 0; i < got; ++i)
            velmora::fuzz::require (std::isfinite (samples[i]), "an analyser ring carries a non-finite value");
}
struct Rig
{
    VelmoraAudioProcessor processor;
    std::vector<int> touched; // the parameters the last input set
};

Rig& rig()
{
    static auto* made = new Rig(); // never deleted: JUCE's statics may be gone at exit
    return *made;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using velmora::fuzz::require;

    Input input (data, size);
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    const double rate = rates[input.byte() % 4];
    const int blockSize = 1 + (int) (input.byte() % 128);
    const bool bypassed = (input.byte() & 1) != 0;

    std::unique_ptr<Rig> fresh;
    if (velmora::fuzz::freshProcessorEachInput())
        fresh = std::make_unique<Rig>();
    auto& r = fresh != nullptr ? *fresh : rig();
    auto& processor = r.processor;
    const auto& parameters = processor.getParameters();

    for (const int index : r.touched)
        parameters[index]->setValueNotifyingHost (parameters[index]->getDefaultValue());
    r.touched.clear();

    for (int settings = input.byte() % 8; --settings >= 0;)
    {
        const int index = input.byte() % parameters.size();
        r.touched.push_back (index);
        parameters[index]->setValueNotifyingHost ((float) input.byte() / 255.0f);
    }

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const std::size_t midiBytes = juce::jmin ((std::size_t) input.byte(), input.remaining());
    const auto* midiData = input.take (midiBytes);

    const int channels = 2;
    const int frames = (int) juce::jmin<std::size_t> (input.remaining() / (sizeof (float) * channels), 8192);
    std::vector<float> samples ((size_t) frames * channels);
    if (frames > 0)
        std::memcpy (samples.data(), input.take (samples.size() * sizeof (float)), samples.size() * sizeof (float));

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < juce::jmax (frames, 1); start += blockSize)
    {
        const int n = juce::jmax (1, juce::jmin (blockSize, frames - start));
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, start + i < frames ? samples[(size_t) (start + i) * channels + (size_t) ch] : 0.0f);

        midi.clear();
        if (start == 0 && midiBytes > 0)
            for (std::size_t m = 0; m < midiBytes; m += 3)
                midi.addEvent (midiData + m, (int) juce::jmin<std::size_t> (3, midiBytes - m), (int) (m % (size_t) n));

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                require (std::isfinite (buffer.getSample (ch, i)), "the output carries a non-finite sample");
    }

    auto& engine = processor.engine;
    for (const auto& gain : engine.bandGainDb)
        require (std::isfinite (gain.load()), "a band gain meter is not finite");
    for (const auto* meter : { &engine.outputPeakDb, &engine.outputRmsDb, &engine.inputPeakDb, &engine.inputRmsDb })
        require (std::isfinite (meter->load()), "a level meter is not finite");

    requireFiniteRing (engine.preFifo);
    requireFiniteRing (engine.postFifo);
    processor.releaseResources();
    return 0;
}
