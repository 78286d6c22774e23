/*
 * Renders a WAV file through a freshly made processor, block by block, and writes the result as
 * another WAV file. Paths, input format and settings are all checked before an existing output is
 * deleted, so a mistyped argument leaves the old file in place. Settings are applied as they are
 * parsed, ahead of the layout and the prepare call. Failures print one message and return 2.
 */
#include "bench/OfflineRender.h"

#include "engine/VelmoraAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace velmora::bench
{
// Goes to stdout when help is asked for, and to stderr behind the error when arguments are
// missing.
const char* const renderUsage =
    "velmora_bench --render IN.wav OUT.wav [--block N] [parameterId=value ...]\n"
    "  Renders a mono or stereo WAV file through a fresh processor.\n"
    "  --block N          block size, 1 to 65536 (default 512)\n"
    "  parameterId=value  a plain parameter value (dB, Hz, ms, 0/1 for switches,\n"
    "                     a choice's index), inside the parameter's range\n"
    "  OUT.wav must not be IN.wav, and if it exists it must be a regular file.\n";

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "velmora_bench --render: %s\n", message.toRawUTF8());
    return 2;
}

juce::String describeErrno (int error)
{
    return juce::String (std::strerror (error));
}

/** A plain value from the command line: a whole decimal number, nothing else. */
bool parsePlainValue (const juce::String& text, float& value)
{
    const auto raw = text.toStdString();
    if (raw.empty())
        return false;

    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const double parsed = std::strtod (raw.c_str(), &end);
    // The end pointer must reach the last character, which turns away "3dB"; "inf" and "nan" parse
    // in full and fail the finite test instead.
    if (end != raw.c_str() + raw.size() || errno == ERANGE || ! std::isfinite (parsed))
        return false;

    value = (float) parsed;
    return true;
}
} // namespace

// argv[0] is the input path here, not the program name, and argv[1] the output; settings start at
// index 2.
int runOfflineRender (int argc, char** argv)
{
    if (argc >= 1 && (std::strcmp (argv[0], "--help") == 0 || std::strcmp (argv[0], "-h") == 0))
    {
        std::fputs (renderUsage, stdout);
        return 0;
    }

    if (argc < 2)
        return fail (juce::String ("missing arguments\n") + renderUsage);

    // Declared before the processor, so it is destroyed after it on every return path.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[0]);
    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    struct stat inputInfo
    {
    };
    if (::stat (inputFile.getFullPathName().toRawUTF8(), &inputInfo) != 0)
        return fail ("cannot read " + inputFile.getFullPathName() + ": " + describeErrno (errno));
    if (! S_ISREG (inputInfo.st_mode))
        return fail ("cannot read " + inputFile.getFullPathName() + ": not a regular file");

    struct stat outputInfo
    {
    };
    if (::stat (outputFile.getFullPathName().toRawUTF8(), &outputInfo) == 0)
    {
        // Device and inode identify the file itself, so a symlink, a hard link or another spelling
        // of the input's path is caught too.
        if (outputInfo.st_dev == inputInfo.st_dev && outputInfo.st_ino == inputInfo.st_ino)
            return fail ("the output " + outputFile.getFullPathName() + " is the input file");
        if (! S_ISREG (outputInfo.st_mode))
            return fail ("the output " + outputFile.getFullPathName() + " exists and is not a regular file");
    }
    else if (errno != ENOENT)
    {
        // ENOENT just means there is no output yet and passes.
        return fail ("cannot write " + outputFile.getFullPathName() + ": " + describeErrno (errno));
    }

    auto input = inputFile.createInputStream();
    if (input == nullptr)
        return fail ("cannot read " + inputFile.getFullPathName() + ": the file cannot be opened");

    juce::WavAudioFormat wav;
    // The reader takes over the stream even when it cannot be created, so releasing it here leaks
    // nothing.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (input.release(), true));
    if (reader == nullptr)
        return fail ("cannot read " + inputFile.getFullPathName() + " as a WAV file");

    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        return fail ("only mono and stereo files are supported");

    const double rate = reader->sampleRate;
    // Written as a negated range so that a NaN rate fails as well.
    if (! (rate >= 8000.0 && rate <= 384000.0))
        return fail ("the sample rate " + juce::String (rate) + " Hz is outside 8000 to 384000 Hz");

    auto processor = std::make_unique<VelmoraAudioProcessor>();
    int blockSize = 512;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--block")
        {
            if (i + 1 >= argc)
                return fail ("--block needs a size");

            const juce::String size (argv[++i]);
            // Six digits at most keep the conversion from overflowing. Anything malformed becomes
            // 0, which the next check refuses: "1e3" and an empty size both end there.
            blockSize = size.containsOnly ("0123456789") && size.length() <= 6 ? size.getIntValue() : 0;
            if (blockSize < 1 || blockSize > 65536)
                return fail ("block size must be 1 to 65536");
            continue;
        }

        const auto id = arg.upToFirstOccurrenceOf ("=", false, false).trim();
        // Without "=" the id is the whole argument, so a bare parameter name would be found; the
        // contains test refuses it.
        auto* parameter = arg.contains ("=") ? processor->parameters.getParameter (id) : nullptr;
        if (parameter == nullptr)
            return fail ("not a parameter setting: " + arg);

        float value = 0.0f;
        if (! parsePlainValue (arg.fromFirstOccurrenceOf ("=", false, false).trim(), value))
            return fail ("not a number: " + arg);

        const auto& range = parameter->getNormalisableRange();
        if (value < range.start || value > range.end)
            return fail (id + " must be " + juce::String (range.start) + " to " + juce::String (range.end)
                         + ", not " + juce::String (value));

        // A parameter given twice keeps the last value.
        processor->setParameterFromPlainValue (id, value);
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor->setBusesLayout (layout))
        return fail ("the processor refuses this channel layout");

    // prepareToPlay does not itself store the rate and block size that JUCE's getters return, so
    // they are set first, as a host would.
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    // A regular file (checked above) is replaced; nothing else is touched.
    if (outputFile.existsAsFile() && ! outputFile.deleteFile())
        return fail ("cannot replace " + outputFile.getFullPathName());

    // JUCE opens an existing file for appending, so the old one has to be gone by now.
    auto stream = outputFile.createOutputStream();
    if (stream == nullptr)
        return fail ("cannot write " + outputFile.getFullPathName());

    // Float input stays 32-bit; integer depths are held to 16 to 24, so 8-bit becomes 16 and
    // 32-bit integer becomes 24.
    const int bits = reader->usesFloatingPointData ? 32 : (int) juce::jlimit (16u, 24u, reader->bitsPerSample);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write a WAV file with these properties");
    // Unlike the reader, the writer owns its stream only once it was created, so the pointer is
    // given up after the null check.
    stream.release();

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto total = reader->lengthInSamples;

    for (juce::int64 pos = 0; pos < total; pos += blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) blockSize, total - pos);
        // A view into the buffer, not a copy, cut to the samples left: 1000 samples at block size
        // 512 run as 512 and 488.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
        reader->read (&block, 0, n, pos, true, true);
        processor->processBlock (block, midi);
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return fail ("writing " + outputFile.getFullPathName() + " failed");
    }

    // Destroying the writer completes the WAV header and closes the file before success is
    // reported. The output is as long as the input and not shifted for latency, which is printed
    // instead.
    writer.reset();
    std::printf ("rendered %lld samples at %.0f Hz, latency %d samples\n", (long long) total, rate, processor->engine.currentLatency.load());
    return 0;
}
} // namespace velmora::bench
