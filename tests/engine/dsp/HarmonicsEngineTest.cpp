/*
 * Runs test signals through one band of HarmonicsEngine and compares gain, harmonics, aliasing,
 * latency and fades with formulas, with the untouched input or with a second implementation.
 * BandRig supplies the chunk loop: beginChunk() takes the settings and the chunk length, then
 * processBand() changes the band in place. Engine state and settings live on in the rig, so a
 * second run() continues where the first stopped, which the fade and reset tests rely on.
 * Measurements are mostly taken from the tail of the output, once the ramps for drive, mix and
 * compensation have settled.
 */
#include "engine/dsp/HarmonicsEngine.h"

#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::dsp
{
namespace
{
using namespace velmora::test;

/** One HarmonicsEngine with a signal run through one of its bands in chunks,
    the way the engine frame drives it. */
struct BandRig
{
    // Starts with the audible path switched on and compensation off, so a test sets just what it
    // is about. The band has two channels whatever run() is asked to process.
    explicit BandRig (double rate = 48000.0, int block = 512)
        : sampleRate (rate), blockSize (block), band (2, block)
    {
        harmonics.prepare (sampleRate, blockSize);
        settings.harmInMode = 1;
        settings.harmComp = false;
    }

    /** Runs the signal (the same on every channel) and returns channel 0. */
    std::vector<float> run (const std::vector<float>& input, int channels = 2, int bandIndex = 0)
    {
        std::vector<float> output (input.size());
        const int total = (int) input.size();

        for (int pos = 0; pos < total; pos += blockSize)
        {
            const int n = std::min (blockSize, total - pos);

            for (int c = 0; c < channels; ++c)
                band.copyFrom (c, 0, input.data() + pos, n);

            // Must come before processBand() for the same chunk. Since the settings are passed in
            // here, a change made between two runs takes effect at the first chunk of the next
            // one.
            harmonics.beginChunk (settings, n);
            harmonics.processBand (bandIndex, band, channels, n);
            std::copy (band.getReadPointer (0), band.getReadPointer (0) + n, output.begin() + pos);
        }

        return output;
    }

    double sampleRate;
    int blockSize;
    HarmonicsEngine harmonics;
    EngineSettings settings;
    juce::AudioBuffer<float> band;
};

// Gain for signals so small that tanh (a * x) is nearly a * x, which makes the shaper a plain
// factor of a / tanh (a), faded in by the wet amount. For a drive of 0.05, a is 1.25, the factor
// 1.474 and wet 0.5, giving 1.237. Compensation takes off 6 dB per unit of drive.
double expectedSmallSignalGain (float drive, bool compensation)
{
    const double a = 5.0 * drive + 1.0;
    const double wet = std::min (1.0, drive / 0.1);
    const double shaper = 1.0 + (a / std::tanh (a) - 1.0) * wet;
    return shaper * (compensation ? std::pow (10.0, -0.3 * drive) : 1.0);
}

// The parameter is the harmOs setting: 0 for the base rate, 1 for 2x and 2 for 4x.
class OversamplingChoice : public ::testing::TestWithParam<int>
{
};

TEST_P (OversamplingChoice, SmallSignalGainFollowsTheDriveTable)
{
    for (float drive : { 0.0f, 0.05f, 0.25f, 0.5f, 1.0f })
    {
        for (bool compensation : { false, true })
        {
            BandRig rig;
            rig.settings.harmOs = GetParam();
            rig.settings.harmIn = drive;
            rig.settings.harmComp = compensation;

            // At an amplitude of 0.001 even the largest a of 6 puts just 0.006 into tanh, so the
            // curve's bend is far below the 0.01 dB tolerance.
            const auto output = rig.run (makeSine (1000.0, 48000.0, 24000, 0.001f));
            // Skips the first 0.3 s for the ramps, then measures over 200 whole cycles of 1 kHz.
            const double gain = toneAmplitude (output.data() + 14400, 9600, 1000.0, 48000.0) / 0.001;

            EXPECT_NEAR (toDb (gain), toDb (expectedSmallSignalGain (drive, compensation)), 0.01)
                << "drive " << drive << " compensation " << compensation;
        }
    }
}

TEST_P (OversamplingChoice, FullDriveAddsOddHarmonicsOnly)
{
    BandRig rig;
    rig.settings.harmOs = GetParam();
    rig.settings.harmIn = 1.0f;

    const auto output = rig.run (makeSine (1000.0, 48000.0, 24000, 0.5f));
    const float* tail = output.data() + 14400;
    const double fundamental = toneAmplitude (tail, 9600, 1000.0, 48000.0);

    EXPECT_GT (toDb (toneAmplitude (tail, 9600, 3000.0, 48000.0) / fundamental), -20.0);
    EXPECT_GT (toDb (toneAmplitude (tail, 9600, 5000.0, 48000.0) / fundamental), -30.0);
    // tanh is an odd function, so a symmetrical tone gives no even harmonics. An offset ahead of
    // the shaper or a lopsided curve would raise these two.
    EXPECT_LT (toDb (toneAmplitude (tail, 9600, 2000.0, 48000.0) / fundamental), -100.0);
    EXPECT_LT (toDb (toneAmplitude (tail, 9600, 4000.0, 48000.0) / fundamental), -100.0);
}

TEST (HarmonicsEngine, LegacyVersionShapesAtFullWetFromTheSmallestDrive)
{
    struct Case
    {
        float drive;
        bool compensation;
    };

    // Version 1 has no wet fade: at a drive of 0.05 the shaper is already
    // tanh (1.25 x) / tanh (1.25); at 0.5 with compensation it is 3.5 / tanh (3.5) less 3 dB.
    for (const auto& c : { Case { 0.05f, false }, Case { 0.5f, true }, Case { 1.0f, false } })
    {
        BandRig rig;
        rig.settings.dspVersion = 1;
        rig.settings.harmIn = c.drive;
        rig.settings.harmComp = c.compensation;

        const auto output = rig.run (makeSine (1000.0, 48000.0, 24000, 0.001f));
        const double gain = toneAmplitude (output.data() + 14400, 9600, 1000.0, 48000.0) / 0.001;
        const double a = 5.0 * c.drive + 1.0;
        const double expected = a / std::tanh (a) * (c.compensation ? std::pow (10.0, -0.3 * c.drive) : 1.0);

        // The legacy DC blocker's pole of 0.995 lifts 1 kHz by about 0.01 dB.
        const auto z = std::polar (1.0, -2.0 * M_PI * 1000.0 / 48000.0);
        // Magnitude of (1 - z) / (1 - 0.995 z) at 1 kHz, where z stands for a delay of one sample.
        // The tolerance below is narrower than the lift this filter gives, so the factor cannot be
        // left out.
        const double blocker = std::abs ((1.0 - z) / (1.0 - 0.995 * z));

        EXPECT_NEAR (toDb (gain), toDb (expected * blocker), 0.005) << c.drive;
    }
}

INSTANTIATE_TEST_SUITE_P (HarmonicsEngine, OversamplingChoice, ::testing::Values (0, 1, 2));

/** Every harmonic of a 15 kHz tone lies above 24 kHz, so whatever the output
    holds besides the tone itself has folded back. */
double aliasLevelDb (int oversampling)
{
    BandRig rig;
    rig.settings.harmOs = oversampling;
    rig.settings.harmIn = 1.0f;

    const auto output = rig.run (makeSine (15000.0, 48000.0, 24000, 0.25f));
    const float* tail = output.data() + 14400;
    const double fundamental = toneAmplitude (tail, 9600, 15000.0, 48000.0);
    // A sine of amplitude A has a mean square of A * A / 2; taking that away leaves the power of
    // everything else. At the base rate the third harmonic, 45 kHz, folds to 3 kHz and lands here.
    const double residual = meanSquare (tail, 9600) - fundamental * fundamental / 2.0;
    // The floor keeps the logarithm finite when rounding leaves a residual of zero or slightly
    // below.
    return 10.0 * std::log10 (std::max (residual, 1.0e-30) / (fundamental * fundamental / 2.0));
}

TEST (HarmonicsEngine, AliasingFallsWithEachOversamplingStep)
{
    const double off = aliasLevelDb (0);
    const double twice = aliasLevelDb (1);
    const double fourTimes = aliasLevelDb (2);

    EXPECT_GT (off, -30.0);
    EXPECT_LT (twice, off - 10.0);
    EXPECT_LT (fourTimes, twice - 10.0);
}

TEST (HarmonicsEngine, ZeroDriveBlocksDcInVersion2AndLeavesLegacyBandsUntouched)
{
    std::vector<float> input (48000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.2f + 0.1f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) i / 48000.0);

    BandRig current;
    const auto blocked = current.run (input);
    EXPECT_TRUE (current.harmonics.isAudiblePathActive());
    // The 5 Hz blocker has a time constant of about 1530 samples at 48 kHz, so after 38400 samples
    // the offset of 0.2 has died away while the 1 kHz tone keeps its amplitude.
    EXPECT_NEAR (mean (blocked.data() + 38400, 9600), 0.0, 1.0e-4);
    EXPECT_NEAR (toneAmplitude (blocked.data() + 38400, 9600, 1000.0, 48000.0), 0.1, 1.0e-4);

    BandRig legacy;
    legacy.settings.dspVersion = 1;
    // Even with 4x selected, a legacy band without drive must skip the whole path; the comparison
    // is exact, so a pass through the filters would fail it.
    legacy.settings.harmOs = 2;
    const auto passed = legacy.run (input);
    EXPECT_FALSE (legacy.harmonics.isAudiblePathActive());
    EXPECT_EQ (passed, input);
}

TEST (HarmonicsEngine, DcBlockerPoleDependsOnVersion)
{
    struct Case
    {
        int version;
        double rate;
        double pole;
    };

    for (const auto& c : { Case { 1, 44100.0, 0.995 },
                           Case { 1, 96000.0, 0.995 },
                           Case { 2, 44100.0, std::exp (-2.0 * M_PI * 5.0 / 44100.0) },
                           Case { 2, 96000.0, std::exp (-2.0 * M_PI * 5.0 / 96000.0) } })
    {
        BandRig rig (c.rate, 256);
        rig.settings.dspVersion = c.version;
        // A little drive is needed because the legacy path does not run at zero drive, and its DC
        // blocker would then have nothing to show.
        rig.settings.harmIn = 0.02f;

        // Let the drive and crossfade settle on silence, then step to a constant.
        const int settle = (int) (0.1 * c.rate);
        // 0.1 s of silence outlasts the 50 ms compensation ramp, the longest one, so from the step
        // on nothing but the blocker changes with time.
        std::vector<float> input ((size_t) settle + 200, 0.0f);
        std::fill (input.begin() + settle, input.end(), 0.1f);
        const auto output = rig.run (input);

        // After a step to a constant the blocker's output falls by the pole at each sample.
        // Dividing two outputs 100 samples apart cancels the shaper's gain and leaves pole^100:
        // about 0.606 for 0.995, and 0.931 for version 2 at 44.1 kHz.
        const double decay = output[(size_t) settle + 100] / output[(size_t) settle];
        EXPECT_NEAR (decay, std::pow (c.pole, 100.0), 1.0e-4) << "version " << c.version << " rate " << c.rate;
    }
}

TEST (HarmonicsEngine, OversamplerLatencyEntersOnlyWhenTheAudiblePathIsOversampled)
{
    BandRig rig (44100.0, 512);
    const auto& h = rig.harmonics;
    EXPECT_GT (h.getLatency2x(), 0);
    EXPECT_GT (h.getLatency4x(), h.getLatency2x());

    struct Case
    {
        int mode, oversampling;
        bool lowLatency;
        int expected;
    };

    for (const auto& c : { Case { 1, 0, false, 0 },
                           Case { 1, 1, false, h.getLatency2x() },
                           Case { 1, 2, false, h.getLatency4x() },
                           Case { 1, 1, true, 0 },
                           Case { 1, 2, true, 0 },
                           Case { 0, 1, false, 0 },
                           Case { 0, 2, false, 0 } })
    {
        // The latency is worked out from the settings passed in, without a chunk having been
        // processed, so it can be asked for ahead of playback.
        EngineSettings settings;
        settings.harmInMode = c.mode;
        settings.harmOs = c.oversampling;
        settings.lowLatency = c.lowLatency;
        settings.harmIn = 0.0f; // the latency does not follow the drive
        EXPECT_EQ (h.getOversamplerLatency (settings), c.expected) << c.mode << " " << c.oversampling << " " << c.lowLatency;
    }
}

TEST (HarmonicsEngine, OversampledPathIsDelayedByItsReportedLatency)
{
    // Measured against the same path at the base rate, which has the DC
    // blocker's phase lead but no oversampler.
    const double frequency = 500.0;
    const auto input = makeSine (frequency, 48000.0, 48000, 0.1f);

    const auto phaseOf = [&] (int oversampling)
    {
        BandRig rig;
        rig.settings.harmOs = oversampling;
        const auto output = rig.run (input);
        EXPECT_EQ (rig.harmonics.isOversampled(), oversampling > 0);
        return std::arg (toneComponent (output.data() + 24000, 24000, frequency, 48000.0, 24000));
    };

    BandRig rig;
    // Turns a phase difference into a delay: a 500 Hz cycle lasts 96 samples, so one radian is
    // about 15.3 samples.
    const double samplesPerRadian = 48000.0 / (2.0 * M_PI * frequency);
    const double baseRate = phaseOf (0);
    // A delay lowers the phase, hence base rate minus oversampled. The reported latency is a whole
    // number while the filters' delay need not be, which is why half a sample is allowed.
    EXPECT_NEAR ((baseRate - phaseOf (1)) * samplesPerRadian, rig.harmonics.getLatency2x(), 0.5);
    EXPECT_NEAR ((baseRate - phaseOf (2)) * samplesPerRadian, rig.harmonics.getLatency4x(), 0.5);
}

TEST (HarmonicsEngine, LowLatencyKeepsTheShaperAtTheBaseRate)
{
    BandRig rig;
    rig.settings.harmOs = 2;
    rig.settings.lowLatency = true;
    rig.settings.harmIn = 0.5f;
    rig.run (std::vector<float> (1024, 0.1f));

    EXPECT_TRUE (rig.harmonics.isAudiblePathActive());
    EXPECT_FALSE (rig.harmonics.isOversampled());
}

TEST (HarmonicsEngine, LeavingAudibleModeFadesTheSaturationOut)
{
    BandRig rig;
    rig.settings.harmIn = 1.0f;
    const auto sine = makeSine (200.0, 48000.0, 48000, 0.5f);
    const auto saturated = rig.run (sine);
    // While the audible path is selected the detectors get no drive; the setting feeds one or the
    // other.
    EXPECT_FLOAT_EQ (rig.harmonics.getDetectorDrive(), 0.0f);

    // The steepest move between neighbouring samples of the saturated tone, kept as the yardstick
    // for clicks during the fade.
    float steadyStep = 0.0f;
    for (size_t i = 1; i < saturated.size(); ++i)
        steadyStep = std::max (steadyStep, std::abs (saturated[i] - saturated[i - 1]));

    rig.settings.harmInMode = 0;
    std::vector<float> output;
    std::vector<bool> audible;
    std::vector<float> chunk (512);

    for (int k = 0; k < 8; ++k)
    {
        // The first run ended after 200 whole cycles of the 240-sample period, so starting again
        // at the beginning of the sine joins on without a jump.
        std::copy (sine.begin() + k * 512, sine.begin() + (k + 1) * 512, chunk.begin());
        const auto out = rig.run (chunk);
        output.insert (output.end(), out.begin(), out.end());
        audible.push_back (rig.harmonics.isAudiblePathActive());

        // The detectors take over the drive at once.
        EXPECT_FLOAT_EQ (rig.harmonics.getDetectorDrive(), 5.0f);
    }

    // 30 ms of crossfade at 48 kHz span three chunks of 512; the path stops after them.
    EXPECT_TRUE (audible[0] && audible[1] && audible[2]);
    // The fade takes 1440 samples and so ends inside the third chunk, which covers 1024 to 1535.
    // From sample 1536 on the output must equal the input exactly.
    EXPECT_FALSE (audible[3] || audible[4]);
    EXPECT_TRUE (std::equal (output.begin() + 3 * 512, output.end(), sine.begin() + 3 * 512));

    // No click anywhere in the fade: nothing moves faster than the saturated tone itself.
    float largestStep = 0.0f;
    for (size_t i = 1; i < output.size(); ++i)
        largestStep = std::max (largestStep, std::abs (output[i] - output[i - 1]));
    EXPECT_LE (largestStep, steadyStep * 1.01f);
}

TEST (HarmonicsEngine, MonoBandMatchesTheLeftChannelOfStereo)
{
    for (int oversampling : { 0, 1, 2 })
    {
        BandRig mono, stereo;
        mono.settings.harmOs = stereo.settings.harmOs = oversampling;
        mono.settings.harmIn = stereo.settings.harmIn = 0.7f;
        const auto input = makeSine (440.0, 48000.0, 4096, 0.8f);

        // Both rigs hold a two-channel band, but the mono one processes just the first channel, so
        // the result must not lean on the second one's content or filter state.
        EXPECT_EQ (mono.run (input, 1), stereo.run (input, 2)) << oversampling;
    }
}

TEST (HarmonicsEngine, ResetClearsOversamplersAndDcBlockers)
{
    BandRig rig;
    rig.settings.harmOs = 2;
    rig.settings.harmIn = 1.0f;
    rig.run (makeSine (3000.0, 48000.0, 4800, 0.9f));

    rig.harmonics.reset();
    // Drive and 4x oversampling stay on. Silence shapes to silence, so a nonzero sample could come
    // just from filter state that survived the reset.
    const auto output = rig.run (std::vector<float> (512, 0.0f));
    for (float sample : output)
        ASSERT_EQ (sample, 0.0f);
}

TEST (HarmonicsEngine, DetectorOnlyModeDrivesTheDetectorAndNotTheAudio)
{
    BandRig rig;
    rig.settings.harmInMode = 0;
    rig.settings.harmIn = 0.6f;
    const auto input = makeSine (1000.0, 48000.0, 4800, 0.5f);
    const auto output = rig.run (input);

    EXPECT_FALSE (rig.harmonics.isAudiblePathActive());
    EXPECT_EQ (output, input);
    // The detector drive is five times the setting: 5 * 0.6 = 3.
    EXPECT_NEAR (rig.harmonics.getDetectorDrive(), 3.0f, 1.0e-5f);
}
TEST (HarmonicsEngine, RecoversFromAnOverflowingBand)
{
    for (int oversampling : { 0, 1, 2 })
    {
        BandRig rig;
        rig.settings.harmOs = oversampling;
        rig.settings.harmIn = 0.5f;
        auto input = makeSine (1000.0, 48000.0, 9600, 0.3f);
        input[1000] = std::numeric_limits<float>::infinity();

        const auto output = rig.run (input);
        // The infinity sits in the second chunk, samples 512 to 1023. Checking starts at the
        // fifth, which leaves two chunks in between for the filters to recover.
        for (size_t i = 2048; i < output.size(); ++i)
            ASSERT_TRUE (std::isfinite (output[i])) << "factor " << (1 << oversampling) << " sample " << i;

        EXPECT_GT (toneAmplitude (output.data() + 4800, 4800, 1000.0, 48000.0), 0.1);
    }
}
/** The audible band path written out literally: std::tanh and JUCE's own
    oversampler. The engine's fast path must match it to float rounding. */
std::vector<float> literalBandPath (const std::vector<float>& input, int oversampling, float h)
{
    juce::dsp::Oversampling<float> oversampler (2, (size_t) oversampling, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing (512);
    // Like every engine ramp, the compensation starts from 0.
    juce::SmoothedValue<float> driveSmoother, mixSmoother, compSmoother;
    // At 48 kHz the ramps last 960 samples for drive, 1440 for the mix and 2400 for compensation.
    driveSmoother.reset (48000.0, 0.02);
    mixSmoother.reset (48000.0, 0.03);
    compSmoother.reset (48000.0, 0.05);
    compSmoother.setTargetValue (1.0f);
    const float pole = (float) std::exp (-31.41592653589793 / 48000.0);
    float x1 = 0.0f, y1 = 0.0f;

    std::vector<float> output (input.size());
    juce::AudioBuffer<float> band (2, 512);

    // Copies and processes whole blocks of 512, so the input length must be a multiple of that.
    for (size_t pos = 0; pos < input.size(); pos += 512)
    {
        for (int c = 0; c < 2; ++c)
            band.copyFrom (c, 0, input.data() + pos, 512);

        driveSmoother.setTargetValue (h);
        // The drive is read once per block, at its first sample, and the other 511 steps are
        // skipped. For h = 1 the first three blocks see about 0.001, 0.534 and 1, so a and wet
        // move in steps and not sample by sample.
        const float drive = driveSmoother.getNextValue();
        driveSmoother.skip (511);
        const float a = 5.0f * drive + 1.0f;
        const float wet = std::min (1.0f, drive / 0.1f);
        mixSmoother.setTargetValue (1.0f);

        juce::dsp::AudioBlock<float> block (band);
        auto up = oversampler.processSamplesUp (block);
        // Shapes channel 0 alone, since the second channel's output is not read. The loop covers
        // two or four times 512 samples, depending on the factor.
        for (size_t i = 0; i < up.getNumSamples(); ++i)
        {
            const float x = up.getSample (0, (int) i);
            up.setSample (0, (int) i, x + (std::tanh (a * x) / std::tanh (a) - x) * wet);
        }
        oversampler.processSamplesDown (block);

        for (int i = 0; i < 512; ++i)
        {
            const float x = band.getSample (0, i);
            // The DC blocker comes after the downsampling, at the base rate, and x1 and y1 carry
            // its state across blocks.
            const float y = pole * y1 + x - x1;
            const float m = mixSmoother.getNextValue();
            const float g = compSmoother.getNextValue();
            const float clean = input[pos + (size_t) i];
            // A mix of 0 gives the input and a mix of 1 the processed signal. The clean side is
            // not delayed to line up with the oversampler, and the engine has to do the same to
            // match.
            output[pos + (size_t) i] = (y * g - clean) * m + clean;
            x1 = x;
            y1 = y;
        }
    }

    return output;
}

TEST (HarmonicsEngine, FastPathMatchesTheLiteralOneToFloatRounding)
{
    juce::Random random (7);
    // 48 full blocks, as literalBandPath() needs, and long enough to run well past the ramps, so
    // both the fade-in and the settled state are compared.
    std::vector<float> input (48 * 512);
    for (auto& x : input)
        x = random.nextFloat() * 1.6f - 0.8f;

    for (int oversampling : { 1, 2 })
        for (float drive : { 0.05f, 0.4f, 1.0f })
        {
            BandRig rig;
            rig.settings.harmOs = oversampling;
            rig.settings.harmIn = drive;
            const auto fast = rig.run (input);
            const auto literal = literalBandPath (input, oversampling, drive);

            // The largest error over all samples, the fade-in included, so the ramps have to agree
            // step by step as well.
            float worst = 0.0f;
            for (size_t i = 0; i < input.size(); ++i)
                worst = std::max (worst, std::abs (fast[i] - literal[i]));

            // A few rounding steps, carried on by the filters: -100 dB of full scale.
            EXPECT_LT (worst, 1.0e-5f) << "factor " << (1 << oversampling) << " drive " << drive;
        }
}
} // namespace
} // namespace velmora::dsp
