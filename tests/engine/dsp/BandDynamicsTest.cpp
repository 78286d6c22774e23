#include "engine/dsp/BandDynamics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::dsp
{
namespace
{
constexpr double rate = 48000.0;

//==============================================================================
struct CurveCase
{
    float over, ratio, knee, expected;
};

class StaticCurve : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P (StaticCurve, GainChangeMatchesTable)
{
    const auto& c = GetParam();
    EXPECT_NEAR (BandDynamics::computeGainChangeDb (c.over, c.ratio, c.knee), c.expected, 1.0e-4f)
        << "over " << c.over << " ratio " << c.ratio << " knee " << c.knee;
}

INSTANTIATE_TEST_SUITE_P (Table,
                          StaticCurve,
                          ::testing::Values (CurveCase { 20.0f, 1.0f, 0.0f, 20.0f * (1.0f / 1.0001f - 1.0f) }, // ratio 1: about -0.002 dB
                                             CurveCase { 0.0f, 4.0f, 0.0f, 0.0f }, // hard knee: nothing at the threshold
                                             CurveCase { -10.0f, 4.0f, 0.0f, 0.0f },
                                             CurveCase { 10.0f, 4.0f, 0.0f, -7.5f },
                                             CurveCase { 0.0f, 4.0f, 12.0f, -1.125f }, // -0.75 x 36 / 24
                                             CurveCase { -6.0f, 4.0f, 12.0f, 0.0f }, // bottom of the knee
                                             CurveCase { 6.0f, 4.0f, 12.0f, -4.5f }, // top of the knee
                                             CurveCase { 3.0f, 2.0f, 12.0f, -0.5f * 81.0f / 24.0f },
                                             CurveCase { 40.0f, 20.0f, 0.0f, -38.0f },
                                             CurveCase { 10.0f, 0.5f, 0.0f, 10.0f * (1.0f / 1.0001f - 1.0f) })); // ratio below 1 acts as 1

//==============================================================================
/** One band fed frames of constant or sinusoidal level. */
struct BandRig
{
    BandRig()
    {
        dynamics.prepare (rate);
    }

    void load (int lookahead = 0, int dspVersion = 2)
    {
        dynamics.setParameters (settings, blend, 0.0f, lookahead, dspVersion);
    }

    /** Runs n frames of value x on both channels; returns the last gain change. */
    float runConstant (float x, int n)
    {
        float g = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            float frame[2] = { x, x };
            g = dynamics.processFrame (frame, 2);
        }
        return g;
    }

    BandSettings settings;
    float blend = 1.0f;
    BandDynamics dynamics;
};

TEST (BandDynamics, CoefficientsFollowTheTimes)
{
    BandRig rig;
    rig.settings.detHpfHz = 120.0f;
    rig.load();

    EXPECT_FLOAT_EQ (rig.dynamics.getAttackCoeff(), std::exp (-1.0f / 480.0f));
    EXPECT_NEAR (rig.dynamics.getAttackCoeff(), 0.99792f, 1.0e-5f);
    EXPECT_NEAR (rig.dynamics.getHpfCoeff(), 0.98441f, 1.0e-5f);
    EXPECT_TRUE (rig.dynamics.isHpfEnabled());

    rig.settings.detHpfHz = 1.0f;
    rig.settings.attack = 0.0f;
    rig.load();
    EXPECT_FALSE (rig.dynamics.isHpfEnabled());
    EXPECT_EQ (rig.dynamics.getAttackCoeff(), 0.0f);
}

TEST (BandDynamics, AttackAndReleaseTimeConstants)
{
    BandRig rig;
    rig.settings.attack = 10.0f;
    rig.settings.release = 120.0f;
    rig.load();

    // A step to 0.5 reaches 1 - 1/e of it after one attack time.
    rig.runConstant (0.5f, 480);
    EXPECT_NEAR (rig.dynamics.getEnvelope(), 0.5f * (1.0f - std::exp (-1.0f)), 2.0e-3f);

    rig.runConstant (0.5f, 48000);
    EXPECT_NEAR (rig.dynamics.getEnvelope(), 0.5f, 1.0e-4f);

    // Falling to silence, 1/e of it is left after one release time.
    rig.runConstant (0.0f, 5760);
    EXPECT_NEAR (rig.dynamics.getEnvelope(), 0.5f * std::exp (-1.0f), 2.0e-3f);
}

TEST (BandDynamics, RmsMeasureHasA50msTimeConstant)
{
    BandRig rig;
    rig.blend = 0.0f;
    rig.load();

    rig.runConstant (0.5f, 2400);
    EXPECT_NEAR (rig.dynamics.getMeanSquare(), 0.25f * (1.0f - std::exp (-1.0f)), 1.0e-3f);
}

TEST (BandDynamics, DetectorHighPassIgnoresLowContent)
{
    auto reductionFor30Hz = [] (float hpfHz)
    {
        BandRig rig;
        rig.settings.thresh = -20.0f;
        rig.settings.detHpfHz = hpfHz;
        rig.load();

        float deepest = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float x = 0.5f * (float) std::sin (2.0 * M_PI * 30.0 * i / rate);
            float frame[2] = { x, x };
            const float g = rig.dynamics.processFrame (frame, 2);
            if (i > 24000)
                deepest = std::min (deepest, g);
        }
        return deepest;
    };

    EXPECT_LT (reductionFor30Hz (0.0f), -5.0f);
    EXPECT_GT (reductionFor30Hz (400.0f), -0.5f);
}

TEST (BandDynamics, LookaheadDelaysTheAudioBehindTheDetector)
{
    BandRig rig;
    rig.settings.thresh = -30.0f;
    rig.settings.attack = 0.1f;
    rig.load (240);
    ASSERT_EQ (rig.dynamics.getLookaheadSamples(), 240);

    std::vector<float> out;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = i == 100 ? 1.0f : 0.0f;
        float frame[2] = { x, -x };
        rig.dynamics.processFrame (frame, 2);
        out.push_back (frame[0]);
        if (i == 340)
            EXPECT_EQ (frame[1], -frame[0]);
    }

    for (int i = 0; i < 1000; ++i)
        if (i != 340)
            ASSERT_EQ (out[(size_t) i], 0.0f) << i;

    // The click comes out 240 samples later, already turned down by a gain
    // that has followed 240 samples of its detection.
    EXPECT_GT (out[340], 0.0f);
    EXPECT_LT (out[340], 0.9f);
}

TEST (BandDynamics, LookaheadIsCappedByTheRing)
{
    BandRig rig;
    rig.load (100000);
    EXPECT_EQ (rig.dynamics.getLookaheadSamples(), rig.dynamics.getRingSize() - 1);
    EXPECT_EQ (rig.dynamics.getRingSize(), 480 + 4);
}

TEST (BandDynamics, BandOffOnlyDelaysAndKeepsTheDetector)
{
    BandRig rig;
    rig.load();
    rig.runConstant (0.5f, 4800);
    const float envelope = rig.dynamics.getEnvelope();
    const float gain = rig.dynamics.getGain();

    juce::AudioBuffer<float> band (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        band.setSample (0, i, (float) i);
        band.setSample (1, i, (float) -i);
    }

    rig.dynamics.processDelayOnly (band, 2, 64, 10);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (band.getSample (0, i), i < 10 ? 0.0f : (float) (i - 10));
        ASSERT_EQ (band.getSample (1, i), i < 10 ? 0.0f : (float) -(i - 10));
    }

    EXPECT_EQ (rig.dynamics.getEnvelope(), envelope);
    EXPECT_EQ (rig.dynamics.getGain(), gain);
}

TEST (BandDynamics, MonoUsesOneChannel)
{
    BandRig rig;
    rig.blend = 0.0f;
    rig.load (5);

    // Mono: the mean square is not halved by a silent second channel.
    for (int i = 0; i < 48000; ++i)
    {
        float frame[2] = { 0.5f, 123.0f };
        rig.dynamics.processFrame (frame, 1);
        ASSERT_EQ (frame[1], 123.0f);
    }
    EXPECT_NEAR (rig.dynamics.getMeanSquare(), 0.25f, 1.0e-4f);
}

// The downward curve written out on its own: hard knee, or a quadratic
// across the knee, centred on the threshold.
float referenceCurve (float overDb, float ratio, float kneeDb)
{
    const float s = 1.0f / std::max (1.0001f, ratio) - 1.0f;

    if (kneeDb < 0.01f)
        return overDb > 0.0f ? s * overDb : 0.0f;
    if (overDb < -0.5f * kneeDb)
        return 0.0f;
    if (overDb > 0.5f * kneeDb)
        return s * overDb;

    const float x = overDb + 0.5f * kneeDb;
    return s * x * x / (2.0f * kneeDb);
}

// Upward, the curve is mirrored: a level below the threshold is lifted by the
// downward cut of its distance below, capped at the range (at most 30 dB).
// Around the knee's upper edge the band must still be lifted a little.
TEST (BandDynamics, UpwardSoftKneeFollowsTheMirroredCurve)
{
    constexpr float thresh = -20.0f;

    for (const float knee : { 0.0f, 1.0f, 3.0f, 6.0f, 12.0f })
    {
        for (const float range : { 60.0f, 4.0f })
        {
            const float edge = 0.5f * knee;
            const float levels[] = { thresh - 40.0f, thresh - 12.0f, thresh - edge - 0.5f, thresh - edge + 0.5f, thresh - 0.5f,
                                     thresh, thresh + 0.5f, thresh + edge - 0.5f, thresh + edge + 0.5f, thresh + 10.0f };

            for (const float levelDb : levels)
            {
                BandRig rig;
                rig.settings.upward = true;
                rig.settings.thresh = thresh;
                rig.settings.ratio = 3.0f;
                rig.settings.knee = knee;
                rig.settings.range = range;
                rig.load();

                const float g = rig.runConstant (std::pow (10.0f, 0.05f * levelDb), 48000);
                const float expected = std::min (std::min (range, 30.0f), -referenceCurve (thresh - levelDb, 3.0f, knee));
                EXPECT_NEAR (g, expected, 2.0e-4f) << "knee " << knee << " range " << range << " level " << levelDb;
            }
        }
    }
}

// Older states drive the detector at full weight at any drive; the current
// version fades the driven level in over the first tenth of the drive.
TEST (BandDynamics, VersionOneWeightsTheDrivenDetectorFully)
{
    constexpr float x = 0.3f;

    for (const float drive : { 0.05f, 0.2f, 0.45f, 0.5f, 2.0f, 5.0f })
    {
        const float shaped = std::tanh ((drive + 1.0f) * x) / std::tanh (drive + 1.0f);
        const float wet = std::min (1.0f, drive / 0.5f);

        for (const int version : { 1, 2 })
        {
            BandRig rig;
            rig.dynamics.setParameters (rig.settings, 1.0f, drive, 0, version);
            rig.runConstant (x, 48000);
            const float expected = version == 1 ? shaped : x + (shaped - x) * wet;
            // A float one-pole with a coefficient this close to 1 settles within
            // about 1e-5 of its input.
            EXPECT_NEAR (rig.dynamics.getEnvelope(), expected, 3.0e-5f) << "drive " << drive << " version " << version;
        }
    }
}

TEST (BandDynamics, ChunkMeterIsTheDeepestCut)
{
    BandRig rig;
    rig.settings.thresh = -20.0f;
    rig.settings.attack = 0.1f;
    rig.load();

    juce::AudioBuffer<float> band (2, 256);
    band.clear();
    band.setSample (0, 100, 1.0f);
    band.setSample (1, 100, 1.0f);

    // A full-scale click lifts the envelope by one attack step, 1 - e^(-1/4.8),
    // and the meter holds the cut of that frame at ratio 4.
    const float meter = rig.dynamics.processChunk (band, 2, 256);
    const float envelopeDb = 20.0f * std::log10 (1.0f - std::exp (-1.0f / 4.8f));
    EXPECT_NEAR (meter, -0.75f * (envelopeDb + 20.0f), 1.0e-3f);
}
} // namespace
} // namespace velmora::dsp
