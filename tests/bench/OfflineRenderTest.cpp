/*
 * Runs the offline renderer in-process, the way a command line would, and checks its exit code,
 * its messages and the files it leaves. The fixture writes a short sine WAV into a temporary
 * folder, and render() turns a list of strings into an argument array and collects what goes to
 * stderr. Refused calls have to return 2 and leave existing files as they were.
 */
#include "bench/OfflineRender.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{
using velmora::test::TemporaryFolder;

// Returns void because the ASSERT macros leave the function with a plain return.
void writeSineWav (const juce::File& file, int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, (unsigned) channels, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created, so it is released only after the check;
    // before that, a failure still frees it here. The writer completes the file when it is
    // destroyed on return.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
}

struct RenderCall
{
    int code = -1;
    std::string errors;
};

// Takes the strings by value: argv needs writable characters, and they must live until the call is
// over. No program name is put in front, so argv[0] is already the first argument.
RenderCall render (std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());

    testing::internal::CaptureStderr();
    RenderCall call;
    call.code = velmora::bench::runOfflineRender ((int) argv.size(), argv.data());
    call.errors = testing::internal::GetCapturedStderr();
    return call;
}

class OfflineRender : public testing::Test
{
protected:
    void SetUp() override { writeSineWav (input, 2, 4800); }

    // Must stay ahead of input and output, which are built from its paths in order of declaration.
    TemporaryFolder folder;
    juce::File input { folder.file ("in.wav") };
    std::string output = folder.file ("out.wav");
};

TEST_F (OfflineRender, RendersAFileWithSettingsInsideTheirRanges)
{
    // 4800 samples make 75 blocks of 64. A lookahead of 10 ms is 480 samples at 48 kHz, yet the
    // output must be as long as the input.
    const auto call = render ({ input.getFullPathName().toStdString(), output, "--block", "64", "mix=0.5", "lookaheadMs=10" });
    ASSERT_EQ (call.code, 0) << call.errors;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (output).createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 4800);
}

TEST_F (OfflineRender, RefusesWhatItCannotDoWithAClearErrorAndTouchesNothing)
{
    const std::string in = input.getFullPathName().toStdString();
    const std::string text = folder.file ("text.wav");
    juce::File (text).replaceWithText ("not a wave file");
    const std::string existing = folder.file ("keep.wav");
    juce::File (existing).replaceWithText ("keep me");
    const std::string subfolder = folder.file ("sub");
    juce::File (subfolder).createDirectory();

    struct Row
    {
        std::vector<std::string> arguments;
        const char* reason;
    };

    // Most rows name keep.wav as the output, so opening it before the arguments are checked would
    // show as lost text. The input is also given as ./in.wav, the same file under another
    // spelling.
    const Row rows[] = {
        { { folder.file ("missing.wav"), existing }, "cannot read" },
        { { subfolder, existing }, "not a regular file" },
        { { text, existing }, "as a WAV file" },
        { { in, in }, "is the input file" },
        { { in, folder.file ("./in.wav") }, "is the input file" },
        { { in, "/dev/null" }, "not a regular file" },
        { { in, subfolder }, "not a regular file" },
        { { in, existing, "mix=2.5" }, "mix must be 0 to 2, not 2.5" },
        { { in, existing, "lookaheadMs=-1" }, "lookaheadMs must be" },
        { { in, existing, "mix=0.5x" }, "not a number" },
        { { in, existing, "mix=nan" }, "not a number" },
        { { in, existing, "noSuchParameter=1" }, "not a parameter setting" },
        { { in, existing, "--block", "0" }, "block size" },
        { { in, existing, "--block" }, "needs a size" },
        { { in }, "missing arguments" },
    };

    for (const auto& row : rows)
    {
        std::string described;
        for (const auto& argument : row.arguments)
            described += argument + " ";
        SCOPED_TRACE (described);

        const auto call = render (row.arguments);
        EXPECT_EQ (call.code, 2);
        EXPECT_NE (call.errors.find (row.reason), std::string::npos) << call.errors;
        EXPECT_EQ (juce::File (existing).loadFileAsString(), "keep me");
    }

    // The struct keyword is needed because stat is also the name of a function.
    struct stat info
    {
    };
    ASSERT_EQ (::stat ("/dev/null", &info), 0);
    // A renderer that replaced its target would have left a regular file here.
    EXPECT_TRUE (S_ISCHR (info.st_mode));
    EXPECT_TRUE (input.existsAsFile());
    EXPECT_TRUE (juce::File (subfolder).isDirectory());
}

TEST (OfflineRenderHelp, ListsTheModeAndItsOptions)
{
    const std::string usage = velmora::bench::renderUsage;
    for (const char* word : { "--render", "--block", "parameterId=value", "OUT.wav" })
        EXPECT_NE (usage.find (word), std::string::npos) << word;

    testing::internal::CaptureStdout();
    std::string help = "--help";
    char* argv[] = { help.data() };
    // Help is a success: code 0, and exactly the usage text on stdout.
    EXPECT_EQ (velmora::bench::runOfflineRender (1, argv), 0);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), usage);
}
} // namespace
