/*
 * Checks that the host's programs are the factory presets and what choosing one does to the rest
 * of the processor. A program change first returns the parameters to their defaults and then
 * applies the preset's id and value pairs. It also updates the shown preset, requests an engine
 * reset and retakes the threshold references, but leaves the A/B slots and the link-all switch as
 * they were. An index outside the table must have no effect.
 */
#include "support/ProcessorTestHelpers.h"

#include "engine/ParameterIds.h"
#include "presets/FactoryPreset.h"

using velmora::bandParameterId;
using velmora::test::ProcessorTest;

namespace
{
using ProcessorPrograms = ProcessorTest;

TEST_F (ProcessorPrograms, AreTheFactoryPresets)
{
    EXPECT_EQ (processor.getNumPrograms(), 6);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    EXPECT_EQ (processor.getProgramName (3), juce::String ("Mastering Gentle"));
    EXPECT_EQ (processor.getProgramName (5), juce::String ("Pumpy Multi"));
    EXPECT_TRUE (processor.getProgramName (-1).isEmpty());
    EXPECT_TRUE (processor.getProgramName (6).isEmpty());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST_F (ProcessorPrograms, EachProgramResetsEverythingThenAppliesItsPairs)
{
    const auto& table = tarvel::presets::getFactoryPresets();

    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        // Without this, a parameter that the program failed to reset could still hold its default
        // and pass unnoticed.
        setEveryParameterAwayFromDefault();
        processor.setCurrentProgram (program);

        std::map<juce::String, float> named;
        for (const auto& [parameterId, plainValue] : table[(size_t) program].values)
            named[parameterId] = plainValue;

        for (auto* parameter : processor.getParameters())
        {
            const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            const auto it = named.find (ranged.paramID);
            // A named value is snapped to the parameter's legal steps before comparing, since that
            // is the form the parameter can hold; an unnamed one must be back at its default.
            const auto expected = it != named.end() ? ranged.getNormalisableRange().snapToLegalValue (it->second)
                                                    : velmora::test::defaultPlainValue (ranged);
            // The tolerance grows with the value to absorb rounding through the normalised range:
            // 5000 may be off by 5, but 0.3 by just 0.001.
            EXPECT_NEAR (plain (ranged.paramID), expected, 1.0e-3f * std::max (1.0f, std::abs (expected)))
                << processor.getProgramName (program) << ": " << ranged.paramID;
        }

        EXPECT_EQ (processor.getCurrentProgram(), program);
    }
}

TEST_F (ProcessorPrograms, NamedValuesLandExactly)
{
    processor.setCurrentProgram (1);
    EXPECT_EQ (plain (bandParameterId (0, "on")), 0.0f);
    EXPECT_EQ (plain (bandParameterId (4, "on")), 1.0f);
    EXPECT_FLOAT_EQ (plain ("xover4"), 5000.0f);
    EXPECT_FLOAT_EQ (plain ("xover5"), 9000.0f);
    EXPECT_FLOAT_EQ (plain ("xover1"), 120.0f);
    EXPECT_NEAR (plain (bandParameterId (5, "attack")), 0.3f, 1.0e-5f);

    processor.setCurrentProgram (3);
    for (int band = 0; band < velmora::numBands; ++band)
        EXPECT_EQ (plain (bandParameterId (band, "detector")), 0.0f);

    processor.setCurrentProgram (5);
    EXPECT_NEAR (plain ("harmOut"), 0.25f, 1.0e-6f);
}

TEST_F (ProcessorPrograms, ShowTheProgramAndCountAProgramChange)
{
    auto& shown = processor.shownPreset;
    // Gives the shown preset a user name first, so the empty name below proves that the program
    // change cleared it.
    shown.setUserPresetName ("Mine");

    processor.setCurrentProgram (2);

    EXPECT_EQ (shown.get().index, 2);
    EXPECT_TRUE (shown.get().userPresetName.isEmpty());
    EXPECT_EQ (shown.programChangeCount.load(), 1);
    EXPECT_EQ (shown.stateRestoreCount.load(), 0);
}

TEST_F (ProcessorPrograms, LeaveSlotsAndLinkAllAloneAndDoNotPropagate)
{
    processor.setLinkAll (true);
    // ValueTree objects share their data, so without createCopy these would follow the slots and
    // the comparisons could not fail.
    const auto slotA = processor.getSlotA().createCopy();
    const auto slotB = processor.getSlotB().createCopy();
    processor.engine.resetRequest.store (false);

    processor.setCurrentProgram (2);

    EXPECT_TRUE (processor.linkAll.load());
    EXPECT_FALSE (processor.usingB.load());
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotA));
    EXPECT_TRUE (processor.getSlotB().isEquivalentTo (slotB));

    // Bass Tightener names the ratio of bands 1 and 2 only: link-all must not carry it on.
    EXPECT_FLOAT_EQ (plain (bandParameterId (0, "ratio")), 5.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "ratio")), 3.5f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (2, "ratio")), 4.0f);

    EXPECT_TRUE (processor.engine.resetRequest.load());
    // The references follow the new thresholds: bands 1 and 2 take the preset's values, while band
    // 3 is back at the default.
    EXPECT_FLOAT_EQ (processor.getThresholdReference (0), -26.0f);
    EXPECT_FLOAT_EQ (processor.getThresholdReference (1), -22.0f);
    EXPECT_FLOAT_EQ (processor.getThresholdReference (2), -18.0f);
}

TEST_F (ProcessorPrograms, OutOfRangeIndicesChangeNothing)
{
    processor.setCurrentProgram (4);
    // Moves one value away from program 4, so applying that program again would show up as a
    // change too.
    set (bandParameterId (0, "knee"), 6.0f);
    const auto before = values();

    // With six programs, -1 and 6 are the nearest indices outside the range.
    for (const int index : { -1, 6, 100, std::numeric_limits<int>::min() })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (values(), before) << index;
        EXPECT_EQ (processor.getCurrentProgram(), 4) << index;
        EXPECT_EQ (processor.shownPreset.get().index, 4) << index;
        EXPECT_EQ (processor.shownPreset.programChangeCount.load(), 1) << index;
    }
}
} // namespace
