/*
 * Compares the processor's parameters with a hand-written table, then tests the BoolParam switch
 * type on its own. expectedTable() lists its rows in creation order and the main test walks both
 * lists by index, so adding or moving a parameter means editing the table at the same position.
 * Further fixture tests look parameters up by id to check the skewed ranges and the state of fresh
 * switches. The BoolParam tests need no processor and cover snapping, text in both directions and
 * the change callback.
 */
#include "engine/BoolParam.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Selects which concrete parameter class a row must have.
enum class Kind
{
    floating,
    choice,
    toggle
};

// One row of the table. The id and name are borrowed pointers, so the text behind them must
// outlive the row: it is either a literal or held in a static array.
struct Expected
{
    const char* id;
    const char* name;
    Kind kind;
    // In plain units, not normalised. Choices use their index range and toggles run from 0 to 1,
    // both with a step of 1.
    float start, end, interval, defaultValue;
    // Left empty for rows that are not choices.
    juce::StringArray choices;
};

std::vector<Expected> expectedTable()
{
    std::vector<Expected> t = {
        { "harmIn", "Harmonics In", Kind::floating, 0, 1, 0.001f, 0, {} },
        { "harmInMode", "Harmonics In Mode", Kind::choice, 0, 1, 1, 0, { "Detector Only", "Audible Pre-Sat" } },
        { "harmOs", "Harmonics OS", Kind::choice, 0, 2, 1, 0, { "Off", "2x", "4x" } },
        { "harmComp", "Harmonics Comp", Kind::toggle, 0, 1, 1, 1, {} },
        { "lowLatency", "Low Latency", Kind::toggle, 0, 1, 1, 0, {} },
        { "harmOut", "Harmonics Out", Kind::floating, 0, 1, 0.001f, 0, {} },
        { "mix", "Mix", Kind::floating, 0, 2, 0.01f, 1, {} },
        { "outputTrim", "Output", Kind::floating, -24, 24, 0.1f, 0, {} },
        { "lookaheadMs", "Lookahead", Kind::floating, 0, 10, 0.1f, 0, {} },
    };

    const float xoverDefaults[] = { 120, 350, 1000, 3500, 10000 };
    for (int i = 0; i < 5; ++i)
    {
        // Static, so the text stays alive after the table is returned. A juce::String keeps its
        // characters on the heap, so the pointers also survive the array growing. A second call
        // appends again, but ids[i] still finds the same text.
        static juce::StringArray ids, names;
        ids.add ("xover" + juce::String (i + 1));
        names.add ("Xover " + juce::String (i + 1));
        t.push_back ({ ids[i].toRawUTF8(), names[i].toRawUTF8(), Kind::floating, 20, 20000, 1, xoverDefaults[i], {} });
    }

    static juce::StringArray bandIds, bandNames;
    for (int b = 1; b <= 6; ++b)
    {
        const juce::String n (b);
        // Appends one row for the current band. The calls below must stay in creation order, since
        // rows are matched by position.
        const auto add = [&] (const char* field, const juce::String& name, Kind kind, float start, float end, float interval, float def, juce::StringArray choices = {})
        {
            bandIds.add ("band" + n + "_" + field);
            bandNames.add (name);
            t.push_back ({ bandIds[bandIds.size() - 1].toRawUTF8(),
                           bandNames[bandNames.size() - 1].toRawUTF8(),
                           kind,
                           start,
                           end,
                           interval,
                           def,
                           choices });
        };
        add ("thresh", "Threshold " + n, Kind::floating, -60, 0, 0.1f, -18);
        add ("ratio", "Ratio " + n, Kind::floating, 1, 20, 0.01f, 4);
        add ("knee", "Knee " + n, Kind::floating, 0, 12, 0.1f, 0);
        add ("attack", "Attack " + n, Kind::floating, 0.1f, 200, 0.1f, 10);
        add ("release", "Release " + n, Kind::floating, 10, 2000, 1, 120);
        add ("makeup", "Makeup " + n, Kind::floating, -36, 36, 0.1f, 0);
        add ("range", "Range " + n, Kind::floating, 0, 60, 0.1f, 60);
        add ("mode", "Mode " + n, Kind::choice, 0, 1, 1, 0, { "Down", "Up" });
        add ("detector", "Detector " + n, Kind::choice, 0, 1, 1, 1, { "RMS", "Peak" });
        add ("detHpfHz", "Det HPF " + n, Kind::floating, 0, 400, 1, 0);
        add ("on", "Band " + n + " On", Kind::toggle, 0, 1, 1, 1);
        add ("solo", "Solo " + n, Kind::toggle, 0, 1, 1, 0);
        add ("mute", "Mute " + n, Kind::toggle, 0, 1, 1, 0);
    }
    return t;
}

class ParameterTable : public ::testing::Test
{
protected:
    VelmoraAudioProcessor processor;
    // Refers to the processor's own list, so it must be declared after the processor, which has to
    // be constructed first.
    const juce::Array<juce::AudioProcessorParameter*>& params = processor.getParameters();

    // Returns a reference, so the id must name an existing parameter. ASSERT macros work only in
    // functions returning void, hence EXPECT here.
    juce::RangedAudioParameter& ranged (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};
} // namespace

TEST_F (ParameterTable, HoldsEveryParameterInCreationOrderWithItsRangeAndDefault)
{
    const auto expected = expectedTable();
    // 9 global parameters, 5 crossovers and 6 bands of 13 make 9 + 5 + 78 = 92. Both sizes are
    // asserted because the loop uses one index for both lists.
    ASSERT_EQ (params.size(), 92);
    ASSERT_EQ (expected.size(), 92u);

    int bools = 0, choices = 0, floats = 0;

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expected[(size_t) i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (e.id);

        EXPECT_EQ (p->getParameterID(), juce::String (e.id));
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        // The default is stored normalised and converted back for the comparison: a threshold of
        // -18 in -60 to 0 is held as 42 / 60 = 0.7.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue);

        switch (e.kind)
        {
            case Kind::toggle:
                ++bools;
                // Toggles must be the project's own switch class and must not derive from JUCE's
                // AudioParameterBool.
                EXPECT_NE (dynamic_cast<tarvel::BoolParam*> (p), nullptr);
                EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
                break;
            case Kind::choice:
            {
                ++choices;
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->choices, e.choices);
                break;
            }
            case Kind::floating:
                ++floats;
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                break;
        }
    }

    // Per band there are 3 toggles, 2 choices and 8 floats. With the globals and crossovers that
    // gives 2 + 18 = 20, 2 + 12 = 14 and 5 + 5 + 48 = 58.
    EXPECT_EQ (bools, 20);
    EXPECT_EQ (choices, 14);
    EXPECT_EQ (floats, 58);
}

TEST_F (ParameterTable, SkewedRangesMeetTheirMidTravelFrequencies)
{
    for (int i = 0; i < 5; ++i)
    {
        auto& x = ranged (velmora::xoverParameterId (i));
        EXPECT_NEAR (x.convertFrom0to1 (0.5f), 632.0f, 0.5f);
        // The skew that puts 632 Hz at half travel is log(0.5) / log((632 - 20) / (20000 - 20)).
        // 632 is close to the geometric mean of 20 and 20000, so the control moves roughly evenly
        // in octaves around it.
        EXPECT_NEAR (x.getNormalisableRange().skew, std::log (0.5) / std::log (612.0 / 19980.0), 1e-5);
        EXPECT_FALSE (x.getNormalisableRange().symmetricSkew);
    }

    for (int b = 0; b < 6; ++b)
    {
        auto& hpf = ranged (velmora::bandParameterId (b, "detHpfHz"));
        EXPECT_NEAR (hpf.convertFrom0to1 (0.5f), 120.0f, 0.5f);
        // Same formula with 120 Hz in the middle of 0 to 400: log(0.5) / log(0.3) is about
        // 0.57572.
        EXPECT_NEAR (hpf.getNormalisableRange().skew, 0.57572f, 1e-4f);
        EXPECT_FALSE (hpf.getNormalisableRange().symmetricSkew);
    }

    // Everything else is linear.
    EXPECT_FLOAT_EQ (ranged ("band1_thresh").getNormalisableRange().skew, 1.0f);
    EXPECT_FLOAT_EQ (ranged ("mix").getNormalisableRange().skew, 1.0f);
}

TEST_F (ParameterTable, FreshSwitchesReadAndShowTheirDefaults)
{
    auto& on = ranged ("band2_on");
    auto& solo = ranged ("band2_solo");
    EXPECT_EQ (on.getValue(), 1.0f);
    EXPECT_EQ (on.getCurrentValueAsText(), juce::String ("On"));
    EXPECT_EQ (solo.getValue(), 0.0f);
    EXPECT_EQ (solo.getCurrentValueAsText(), juce::String ("Off"));
    EXPECT_EQ (processor.parameters.getRawParameterValue ("band2_on")->load(), 1.0f);
}

//==============================================================================
TEST (BoolParam, SnapsEveryValueItStores)
{
    tarvel::BoolParam p ({ "x", 1 }, "X", false);
    p.setValue (0.7f);
    EXPECT_EQ (p.getValue(), 1.0f);
    // Exactly half snaps to on, whereas the engine snapshot reads a raw 0.5 as off.
    p.setValue (0.5f);
    EXPECT_EQ (p.getValue(), 1.0f);
    p.setValue (0.2f);
    EXPECT_EQ (p.getValue(), 0.0f);
    p.setValue (0.49f);
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (p.getNumSteps(), 2);
    EXPECT_TRUE (p.isDiscrete());
    EXPECT_TRUE (p.isBoolean());
    EXPECT_EQ (p.getDefaultValue(), 0.0f);
    EXPECT_EQ (tarvel::BoolParam ({ "y", 1 }, "Y", true).getDefaultValue(), 1.0f);
}

TEST (BoolParam, TextsFollowTheHalfwayPointAndTheLengthLimit)
{
    tarvel::BoolParam p ({ "x", 1 }, "X", false);
    // A length of zero or below means no limit. A positive one cuts the text, so "Off" at length 2
    // becomes "Of".
    EXPECT_EQ (p.getText (0.5f, 0), juce::String ("On"));
    EXPECT_EQ (p.getText (0.49f, 0), juce::String ("Off"));
    EXPECT_EQ (p.getText (1.0f, 2), juce::String ("On"));
    EXPECT_EQ (p.getText (0.0f, 2), juce::String ("Of"));
    EXPECT_EQ (p.getText (0.0f, -1), juce::String ("Off"));
}

TEST (BoolParam, ParsesItsSixWordsAndNothingElse)
{
    tarvel::BoolParam p ({ "x", 1 }, "X", false);

    // Case and surrounding whitespace are ignored.
    for (const auto* text : { "true", "yes", "on", "1", "t", "y", " Yes ", "TRUE", "T", "\tOn\n", "Y" })
        EXPECT_EQ (p.getValueForText (text), 1.0f) << text;

    // The whole word has to match: "yess" fails, a space inside is not removed, and "2" is not
    // treated as a number. Unknown text reads as off and raises no error.
    for (const auto* text : { "enabled", "0", "off", "", "false", "no", "2", "yess", "o n" })
        EXPECT_EQ (p.getValueForText (text), 0.0f) << text;
}

TEST (BoolParam, UsesTheTextFunctionsItIsGiven)
{
    const auto attributes = juce::AudioParameterBoolAttributes()
                                .withStringFromValueFunction ([] (bool v, int)
                                                              { return v ? "Enabled" : "Disabled"; })
                                .withValueFromStringFunction ([] (const juce::String& t)
                                                              { return t == "E"; })
                                .withLabel ("lbl");
    tarvel::BoolParam p ({ "x", 1 }, "X", false, attributes);
    EXPECT_EQ (p.getText (1.0f, 0), juce::String ("Enabled"));
    // The supplied function ignores its length argument, yet the result is still cut to three
    // characters, so the limit is applied after the function returns.
    EXPECT_EQ (p.getText (0.0f, 3), juce::String ("Dis"));
    EXPECT_EQ (p.getValueForText ("E"), 1.0f);
    // A supplied parser replaces the built-in word list, so "yes" no longer counts as on.
    EXPECT_EQ (p.getValueForText ("yes"), 0.0f);
    EXPECT_EQ (p.getLabel(), juce::String ("lbl"));
}

TEST (BoolParam, ReportsEachStoredStateToItsSubclass)
{
    struct Recording : tarvel::BoolParam
    {
        using tarvel::BoolParam::BoolParam;
        std::vector<bool> seen;
        // Receives the state after snapping, so 0.9 arrives as true and 0.1 as false.
        void valueChanged (bool v) override { seen.push_back (v); }
    };

    Recording p ({ "x", 1 }, "X", false);
    p.setValue (0.9f);
    p.setValue (0.1f);
    // Exactly two entries are expected: the initial state given to the constructor is not
    // reported.
    EXPECT_EQ (p.seen, (std::vector<bool> { true, false }));
}
