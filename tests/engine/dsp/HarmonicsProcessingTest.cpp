// The harmonics stages as the host hears them: through processBlock.

#include "engine/VelmoraAudioProcessor.h"

#include "support/EngineRig.h"
#include "support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora
{
namespace
{
using namespace velmora::test;

/** The shared engine rig, fed one signal on both channels, with the settings
    these tests need. */
struct HarmonicsRig : EngineRig
{
    using EngineRig::EngineRig;

    void setEveryBand (const char* field, float plainValue)
    {
        for (int b = 0; b < numBands; ++b)
            setBand (b, field, plainValue);
    }

    /** Bands off: no dynamics, so the wet path is the band sum through the harmonics stages. */
    void audibleWithoutDynamics (int oversampling, float drive, bool compensation)
    {
        allBandsOff();
        set ("harmInMode", 1.0f);
        set ("harmOs", (float) oversampling);
        set ("harmIn", drive);
        set ("harmComp", compensation ? 1.0f : 0.0f);
    }

    /** Makes the processor run the legacy algorithms, as for a state saved without a version. */
    void useLegacyVersion()
    {
        juce::MemoryBlock data;
        processor.copyXmlToBinary (*processor.parameters.copyState().createXml(), data);
        processor.setStateInformation (data.getData(), (int) data.getSize());
    }

    /** The left output for a signal fed to both inputs. */
    std::vector<float> runMono (const std::vector<float>& input) { return run (Stereo::same (input)).left; }
};

double expectedSmallSignalGain (float drive, bool compensation)
{
    const double a = 5.0 * drive + 1.0;
    const double wet = std::min (1.0, drive / 0.1);
    return (1.0 + (a / std::tanh (a) - 1.0) * wet) * (compensation ? std::pow (10.0, -0.3 * drive) : 1.0);
}

TEST (HarmonicsProcessing, SmallSignalGainFollowsTheDriveTableAtEveryOversampling)
{
    const auto tone = makeSine (1000.0, 48000.0, 24000, 0.001f);

    for (int oversampling : { 0, 1, 2 })
        for (float drive : { 0.0f, 0.05f, 0.5f, 1.0f })
            for (bool compensation : { false, true })
            {
                HarmonicsRig rig;
                rig.audibleWithoutDynamics (oversampling, drive, compensation);
                const auto output = rig.runMono (tone);
                const double gain = toneAmplitude (output.data() + 14400, 9600, 1000.0, 48000.0) / 0.001;

                EXPECT_NEAR (toDb (gain), toDb (expectedSmallSignalGain (drive, compensation)), 0.02)
                    << "oversampling " << oversampling << " drive " << drive << " compensation " << compensation;
            }
}

TEST (HarmonicsProcessing, DetectorOnlyDriveDeepensGainReductionWithoutHarmonics)
{
    // 2 kHz sits in band 4 (1 to 3.5 kHz).
    const auto tone = makeSine (2000.0, 48000.0, 48000, 0.1f);

    const auto runWith = [&] (float drive, int mode, float& gainChangeDb)
    {
        HarmonicsRig rig;
        rig.setEveryBand ("thresh", -40.0f);
        rig.setEveryBand ("detector", 0.0f);
        rig.set ("harmInMode", (float) mode);
        rig.set ("harmIn", drive);
        rig.set ("harmComp", 0.0f);
        auto output = rig.runMono (tone);
        gainChangeDb = rig.processor.engine.bandGainDb[3].load();
        return output;
    };

    float plainDb = 0.0f, drivenDb = 0.0f, audibleDb = 0.0f;
    const auto plain = runWith (0.0f, 0, plainDb);
    const auto driven = runWith (1.0f, 0, drivenDb);
    const auto audible = runWith (1.0f, 1, audibleDb);

    EXPECT_LT (plainDb, -1.0f);
    EXPECT_LT (drivenDb, plainDb - 3.0f);

    const auto thirdHarmonicDb = [] (const std::vector<float>& output)
    {
        const float* tail = output.data() + 38400;
        return toDb (toneAmplitude (tail, 9600, 6000.0, 48000.0) / toneAmplitude (tail, 9600, 2000.0, 48000.0));
    };

    // The same tone saturated audibly has a third harmonic 90 dB stronger.
    EXPECT_LT (thirdHarmonicDb (plain), -100.0);
    EXPECT_LT (thirdHarmonicDb (driven), -100.0);
    EXPECT_GT (thirdHarmonicDb (audible), -45.0);
}

TEST (HarmonicsProcessing, ZeroDriveBlocksDcInVersion2ButNotInVersion1)
{
    std::vector<float> input (48000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.2f + 0.05f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) i / 48000.0);

    HarmonicsRig current;
    current.audibleWithoutDynamics (0, 0.0f, true);
    const auto blocked = current.runMono (input);
    EXPECT_NEAR (mean (blocked.data() + 38400, 9600), 0.0, 1.0e-3);

    HarmonicsRig legacy;
    legacy.useLegacyVersion();
    legacy.audibleWithoutDynamics (0, 0.0f, true);
    const auto passed = legacy.runMono (input);
    EXPECT_NEAR (mean (passed.data() + 38400, 9600), 0.2, 1.0e-3);
}

TEST (HarmonicsProcessing, LatencyAndDryPathFollowTheOversampler)
{
    // 5 ms of lookahead, then the oversampler's own delay when it is in the path.
    for (int oversampling : { 0, 1, 2 })
        for (bool lowLatency : { false, true })
        {
            const auto runWithMix = [&] (float mix, int& latency, int& oversamplerLatency)
            {
                HarmonicsRig rig;
                rig.audibleWithoutDynamics (oversampling, 0.0f, false);
                rig.set ("lowLatency", lowLatency ? 1.0f : 0.0f);
                rig.set ("lookaheadMs", 5.0f);
                rig.set ("mix", mix);
                auto output = rig.runMono (makeSine (2000.0, 48000.0, 24000, 0.25f));
                latency = rig.processor.engine.currentLatency.load();
                const auto& harmonics = rig.processor.engine.getHarmonics();
                oversamplerLatency = oversampling == 1 ? harmonics.getLatency2x() : harmonics.getLatency4x();
                return output;
            };

            int latency = 0, oversamplerLatency = 0;
            const auto dry = runWithMix (0.0f, latency, oversamplerLatency);
            const auto wet = runWithMix (1.0f, latency, oversamplerLatency);
            const bool oversampled = oversampling > 0 && ! lowLatency;

            EXPECT_EQ (latency, 240 + (oversampled ? oversamplerLatency : 0)) << oversampling << " " << lowLatency;

            // The wet path lines up with the delayed dry path to within the rounding of the latency.
            const auto d = toneComponent (dry.data() + 14400, 9600, 2000.0, 48000.0, 14400);
            const auto w = toneComponent (wet.data() + 14400, 9600, 2000.0, 48000.0, 14400);
            const double offsetSamples = std::arg (w / d) / (2.0 * M_PI * 2000.0 / 48000.0);
            EXPECT_LT (std::abs (offsetSamples), 1.0) << oversampling << " " << lowLatency;
        }
}

TEST (HarmonicsProcessing, ExciterAtZeroLeavesTheOutputUntouched)
{
    const auto tone = makeSine (440.0, 48000.0, 48000, 0.3f);

    HarmonicsRig untouched;
    const auto reference = untouched.runMono (tone);

    HarmonicsRig excited;
    excited.set ("harmOut", 1.0f);
    excited.runMono (std::vector<float> (tone.begin(), tone.begin() + 24064));
    excited.set ("harmOut", 0.0f);
    const auto output = excited.runMono (std::vector<float> (tone.begin() + 24064, tone.end()));

    // Once the amount has glided to zero (50 ms), not one sample differs.
    EXPECT_TRUE (std::equal (output.begin() + 4800, output.end(), reference.begin() + 24064 + 4800));
}

TEST (HarmonicsProcessing, ExciterLevelDoesNotDependOnTheHostBlockSize)
{
    // A quarter of a second of a quiet tone that the level matching pulls well down.
    const auto tone = makeSine (150.0, 48000.0, 12288, 0.05f);

    const auto levelAt = [&] (int blockSize)
    {
        HarmonicsRig rig (48000.0, blockSize);
        rig.set ("harmOut", 1.0f);
        const auto output = rig.runMono (tone);
        return toDb (std::sqrt (meanSquare (output.data() + 12288 - 4800, 4800)));
    };

    const double reference = levelAt (512);

    for (int blockSize : { 32, 64, 128, 256, 1024, 2048, 4096 })
        EXPECT_NEAR (levelAt (blockSize), reference, 0.01) << blockSize;
}
} // namespace
} // namespace velmora
