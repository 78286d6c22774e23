/*
 * Checks the plain settings record that the engine works from, and the snapshot of it that
 * makeEngineSettings() takes from the live parameters. One test looks at a default-built record
 * with no processor; the fixture tests write parameters first, then take a snapshot and compare
 * its fields. A snapshot is a separate value, so each write has to come before the
 * makeEngineSettings() call that should show it.
 */
#include "engine/EngineSettings.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
class EngineSnapshot : public ::testing::Test
{
protected:
    VelmoraAudioProcessor processor;

    // Takes a value in the parameter's own units, such as dB or Hz, and normalises it, because
    // setValueNotifyingHost() expects 0 to 1. The value is also snapped to the parameter's
    // interval on the way.
    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        // A failed ASSERT leaves only this helper, so the calling test carries on; the printed id
        // tells which lookup failed.
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Stores straight into the atomic behind the parameter, with no range, snapping or host
    // notification. That allows values such as 1.99 for a choice. The id must name an existing
    // parameter.
    void setRaw (const juce::String& id, float value) { processor.parameters.getRawParameterValue (id)->store (value); }
};
} // namespace

TEST (EngineSettingsRecord, WithoutAProcessorHoldsTheParameterDefaults)
{
    // Apart from dspVersion, the values below repeat the defaults in the parameter layout test, so
    // a changed default has to be changed in both places.
    const velmora::EngineSettings s;
    EXPECT_EQ (s.harmIn, 0.0f);
    EXPECT_EQ (s.harmInMode, 0);
    EXPECT_EQ (s.harmOs, 0);
    EXPECT_TRUE (s.harmComp);
    EXPECT_FALSE (s.lowLatency);
    EXPECT_EQ (s.harmOut, 0.0f);
    EXPECT_EQ (s.mix, 1.0f);
    EXPECT_EQ (s.outputTrim, 0.0f);
    EXPECT_EQ (s.lookaheadMs, 0.0f);
    const float xovers[] = { 120, 350, 1000, 3500, 10000 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (s.xover[i], xovers[i]);
    EXPECT_EQ (s.dspVersion, 2);

    for (const auto& b : s.band)
    {
        EXPECT_EQ (b.thresh, -18.0f);
        EXPECT_EQ (b.ratio, 4.0f);
        EXPECT_EQ (b.knee, 0.0f);
        EXPECT_EQ (b.attack, 10.0f);
        EXPECT_EQ (b.release, 120.0f);
        EXPECT_EQ (b.makeup, 0.0f);
        EXPECT_EQ (b.range, 60.0f);
        EXPECT_FALSE (b.upward);
        EXPECT_EQ (b.detector, 1);
        EXPECT_EQ (b.detHpfHz, 0.0f);
        EXPECT_TRUE (b.on);
        EXPECT_FALSE (b.solo);
        EXPECT_FALSE (b.mute);
    }
}

TEST_F (EngineSnapshot, AFreshProcessorSnapshotsTheDefaults)
{
    const auto s = processor.makeEngineSettings();
    const velmora::EngineSettings defaults;
    // Compares the whole crossover member bit by bit, so not even a rounding difference is
    // accepted.
    EXPECT_EQ (std::memcmp (&s.xover, &defaults.xover, sizeof (s.xover)), 0);
    EXPECT_EQ (s.mix, defaults.mix);
    EXPECT_TRUE (s.harmComp);
    for (int b = 0; b < velmora::numBands; ++b)
    {
        EXPECT_EQ (s.band[b].thresh, -18.0f);
        EXPECT_EQ (s.band[b].detector, 1);
        EXPECT_TRUE (s.band[b].on);
    }
}

TEST_F (EngineSnapshot, EveryFieldComesFromItsOwnParameter)
{
    setPlain ("harmIn", 0.25f);
    setPlain ("harmInMode", 1.0f);
    setPlain ("harmOs", 2.0f);
    setPlain ("harmComp", 0.0f);
    setPlain ("lowLatency", 1.0f);
    setPlain ("harmOut", 0.75f);
    setPlain ("mix", 1.5f);
    setPlain ("outputTrim", -3.5f);
    setPlain ("lookaheadMs", 4.2f);
    // Gives 100, 1100, 2100 Hz and so on, all on whole steps of the range.
    for (int i = 0; i < velmora::numCrossovers; ++i)
        setPlain (velmora::xoverParameterId (i), 100.0f + 1000.0f * (float) i);

    // Distinct values per band, so a band or field mix-up shows.
    for (int b = 0; b < velmora::numBands; ++b)
    {
        const auto id = [b] (const char* f)
        { return velmora::bandParameterId (b, f); };
        setPlain (id ("thresh"), -10.0f - (float) b);
        setPlain (id ("ratio"), 2.0f + (float) b);
        setPlain (id ("knee"), 1.0f + (float) b);
        setPlain (id ("attack"), 20.0f + (float) b);
        setPlain (id ("release"), 200.0f + (float) b);
        setPlain (id ("makeup"), 3.0f + (float) b);
        setPlain (id ("range"), 30.0f + (float) b);
        // Mode and detector get opposite parity, so reading one in place of the other fails in
        // every band.
        setPlain (id ("mode"), (float) (b % 2));
        setPlain (id ("detector"), (float) ((b + 1) % 2));
        setPlain (id ("detHpfHz"), 50.0f + (float) b);
        setPlain (id ("on"), (float) (b % 2));
        // Solo is set on index 2 only and mute on index 4 only, so swapping them shows.
        setPlain (id ("solo"), (float) (b == 2));
        setPlain (id ("mute"), (float) (b == 4));
    }

    const auto s = processor.makeEngineSettings();
    EXPECT_FLOAT_EQ (s.harmIn, 0.25f);
    EXPECT_EQ (s.harmInMode, 1);
    EXPECT_EQ (s.harmOs, 2);
    EXPECT_FALSE (s.harmComp);
    EXPECT_TRUE (s.lowLatency);
    EXPECT_FLOAT_EQ (s.harmOut, 0.75f);
    EXPECT_FLOAT_EQ (s.mix, 1.5f);
    EXPECT_FLOAT_EQ (s.outputTrim, -3.5f);
    EXPECT_FLOAT_EQ (s.lookaheadMs, 4.2f);
    // The crossover range is skewed and steps in whole Hz, so the check allows half a step and a
    // little rounding.
    for (int i = 0; i < velmora::numCrossovers; ++i)
        EXPECT_NEAR (s.xover[i], 100.0f + 1000.0f * (float) i, 0.51f) << i;

    for (int b = 0; b < velmora::numBands; ++b)
    {
        SCOPED_TRACE (b);
        const auto& band = s.band[b];
        EXPECT_NEAR (band.thresh, -10.0f - (float) b, 1e-4f);
        EXPECT_NEAR (band.ratio, 2.0f + (float) b, 1e-4f);
        EXPECT_NEAR (band.knee, 1.0f + (float) b, 1e-4f);
        EXPECT_NEAR (band.attack, 20.0f + (float) b, 1e-3f);
        EXPECT_NEAR (band.release, 200.0f + (float) b, 1e-3f);
        EXPECT_NEAR (band.makeup, 3.0f + (float) b, 1e-4f);
        EXPECT_NEAR (band.range, 30.0f + (float) b, 1e-4f);
        // Choice index 1 of mode, "Up", is what becomes true here.
        EXPECT_EQ (band.upward, b % 2 == 1);
        EXPECT_EQ (band.detector, (b + 1) % 2);
        EXPECT_NEAR (band.detHpfHz, 50.0f + (float) b, 0.51f);
        EXPECT_EQ (band.on, b % 2 == 1);
        EXPECT_EQ (band.solo, b == 2);
        EXPECT_EQ (band.mute, b == 4);
    }
}

TEST_F (EngineSnapshot, BooleansAreStrictlyAboveHalfAndChoicesTruncate)
{
    struct Case
    {
        float raw;
        bool asBool;
        int asChoice;
    };
    // 0.5 itself must read as off and 0.5001 as on. Choices drop the fraction, so 1.99 gives 1
    // where rounding would give 2.
    const Case cases[] = { { 0.5f, false, 0 }, { 0.5001f, true, 0 }, { 0.49f, false, 0 }, { 1.0f, true, 1 }, { 1.99f, true, 1 }, { 2.7f, true, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.raw);
        setRaw ("harmComp", c.raw);
        setRaw ("lowLatency", c.raw);
        // Parameter ids count bands from 1 and the record counts from 0, so band4 is read back as
        // band[3].
        setRaw ("band4_mode", c.raw);
        setRaw ("band4_on", c.raw);
        setRaw ("band4_solo", c.raw);
        setRaw ("band4_mute", c.raw);
        setRaw ("harmOs", c.raw);
        setRaw ("harmInMode", c.raw);
        setRaw ("band4_detector", c.raw);

        const auto s = processor.makeEngineSettings();
        EXPECT_EQ (s.harmComp, c.asBool);
        EXPECT_EQ (s.lowLatency, c.asBool);
        EXPECT_EQ (s.band[3].upward, c.asBool);
        EXPECT_EQ (s.band[3].on, c.asBool);
        EXPECT_EQ (s.band[3].solo, c.asBool);
        EXPECT_EQ (s.band[3].mute, c.asBool);
        EXPECT_EQ (s.harmOs, c.asChoice);
        // This parameter has just two choices, yet a raw 2.7 must come out as 2: the snapshot
        // truncates without clamping to the choice list.
        EXPECT_EQ (s.harmInMode, c.asChoice);
        EXPECT_EQ (s.band[3].detector, c.asChoice);
    }
}
