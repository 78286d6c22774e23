#include "bench/OfflineRender.h"

#include "engine/VelmoraAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <memory>

namespace velmora::bench
{
namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "velmora_bench --render: %s\n", message.toRawUTF8());
    return 2;
}

bool hasParameter (VelmoraAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getParameter (id) != nullptr;
}
} // namespace

int runOfflineRender (int argc, char** argv)
{
    if (argc < 2)
        return fail ("usage: velmora_bench --render IN.wav OUT.wav [--block N] [parameterId=value ...]");

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[0]);
    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (inputFile.createInputStream().release(), true));
    if (reader == nullptr)
        return fail ("cannot read " + inputFile.getFullPathName() + " as a WAV file");

    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        return fail ("only mono and stereo files are supported");

    auto processor = std::make_unique<VelmoraAudioProcessor>();
    int blockSize = 512;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--block" && i + 1 < argc)
        {
            blockSize = juce::String (argv[++i]).getIntValue();
            if (blockSize < 1 || blockSize > 65536)
                return fail ("block size must be 1 to 65536");
            continue;
        }

        const auto id = arg.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false).trim();

        if (! arg.contains ("=") || ! hasParameter (*processor, id) || ! value.containsOnly ("0123456789.-+eE"))
            return fail ("not a parameter setting: " + arg);

        processor->setParameterFromPlainValue (id, value.getFloatValue());
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor->setBusesLayout (layout))
        return fail ("the processor refuses this channel layout");

    const double rate = reader->sampleRate;
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    outputFile.deleteFile();
    auto stream = outputFile.createOutputStream();
    if (stream == nullptr)
        return fail ("cannot write " + outputFile.getFullPathName());

    const int bits = reader->usesFloatingPointData ? 32 : (int) juce::jmin (24u, reader->bitsPerSample);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write a WAV file with these properties");
    stream.release();

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto total = reader->lengthInSamples;

    for (juce::int64 pos = 0; pos < total; pos += blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) blockSize, total - pos);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
        reader->read (&block, 0, n, pos, true, true);
        processor->processBlock (block, midi);
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }

    writer.reset();
    std::printf ("rendered %lld samples at %.0f Hz, latency %d samples\n", (long long) total, rate, processor->engine.currentLatency.load());
    return 0;
}
} // namespace velmora::bench
