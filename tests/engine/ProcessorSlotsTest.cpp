/*
 * Tests the A/B slots and the link-all switch. The live parameter tree belongs to the active slot,
 * and edits reach that slot's stored copy only when selectSlot leaves it; captureToOtherSlot
 * writes the live state into the inactive one. With link-all on, a threshold edit moves the other
 * bands by its distance from the edited band's stored reference, while other linked fields are
 * copied as they are. Such edits propagate only on the message thread and outside a batch, so the
 * tests use a second thread or begin and end calls to show the exceptions.
 */
#include "support/ProcessorTestHelpers.h"

#include "engine/ParameterIds.h"

#include <thread>

using velmora::bandParameterId;
using velmora::test::ProcessorTest;

namespace
{
const juce::Identifier controllerType ("Controller");

// Looks through the direct children only. An unknown id gives a void var, which reads as 0 when
// cast to float and so fails against the negative thresholds tested here.
juce::var valueIn (const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (const auto& child : tree)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == parameterId)
            return child.getProperty ("value");

    return {};
}

juce::ValueTree controllerWithMarker (const juce::String& marker)
{
    juce::ValueTree controller (controllerType);
    controller.setProperty ("marker", marker, nullptr);
    return controller;
}

class ProcessorSlots : public ProcessorTest
{
protected:
    // The array holds handles to the live children, not copies, so an element can be passed
    // straight to removeChild.
    juce::Array<juce::ValueTree> liveControllers() const
    {
        juce::Array<juce::ValueTree> found;
        for (const auto& child : processor.parameters.state)
            if (child.hasType (controllerType))
                found.add (child);
        return found;
    }

    const juce::String thresh1 = bandParameterId (0, "thresh");
};

TEST_F (ProcessorSlots, SwitchingStoresTheSlotBeingLeftAndLoadsTheOther)
{
    set (thresh1, -30.0f);
    const auto stateOfA = values();

    processor.selectSlot (true);
    EXPECT_TRUE (processor.usingB.load());
    EXPECT_FLOAT_EQ ((float) valueIn (processor.getSlotA(), thresh1), -30.0f);
    EXPECT_FLOAT_EQ (plain (thresh1), -18.0f) << "slot B starts as the default state";

    set (thresh1, -40.0f);
    processor.selectSlot (false);
    EXPECT_FALSE (processor.usingB.load());
    // Compares the whole parameter map, so a value lost or altered on the way through slot A would
    // show, not just the threshold.
    EXPECT_EQ (values(), stateOfA);
    EXPECT_FLOAT_EQ ((float) valueIn (processor.getSlotB(), thresh1), -40.0f);

    processor.selectSlot (true);
    EXPECT_FLOAT_EQ (plain (thresh1), -40.0f);
}

TEST_F (ProcessorSlots, SwitchingToTheActiveSlotDoesNothing)
{
    processor.selectSlot (true);
    // This edit is live but not yet in slot B, which still stores -18. Selecting B again must
    // neither write it to the slot nor load the slot over it.
    set (thresh1, -33.0f);
    const auto slotA = processor.getSlotA().createCopy();
    const auto slotB = processor.getSlotB().createCopy();
    processor.engine.resetRequest.store (false);

    processor.selectSlot (true);

    EXPECT_FLOAT_EQ (plain (thresh1), -33.0f);
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotA));
    EXPECT_TRUE (processor.getSlotB().isEquivalentTo (slotB));
    EXPECT_FALSE (processor.engine.resetRequest.load());
}

TEST_F (ProcessorSlots, SwitchingClearsUndoAndResetsTheEngine)
{
    auto& undo = processor.getGuardedUndo();
    undo.beginNewTransaction ("Edit");
    set (thresh1, -25.0f);
    processor.parameters.copyState(); // the parameter state records the edit when it writes its tree
    undo.beginNewTransaction();
    ASSERT_TRUE (undo.canUndo());
    processor.engine.resetRequest.store (false);

    processor.selectSlot (true);

    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (undo.canRedo());
    EXPECT_TRUE (processor.engine.resetRequest.load());
}

// The Controller child does not belong to a slot: a switch carries over the live one and drops the
// one stored in the slot being loaded. So going back to A, which stored "first", still shows
// "second", and with no live child the "second" stored in B must not return.
TEST_F (ProcessorSlots, KeepExactlyTheLiveControllerChild)
{
    processor.parameters.state.appendChild (controllerWithMarker ("first"), nullptr);
    processor.selectSlot (true); // slot A now stores "first"

    // The size check comes first because it also catches a stored child being added beside the
    // live one.
    ASSERT_EQ (liveControllers().size(), 1);
    EXPECT_EQ (liveControllers()[0].getProperty ("marker").toString(), juce::String ("first"));

    processor.parameters.state.removeChild (liveControllers()[0], nullptr);
    processor.parameters.state.appendChild (controllerWithMarker ("second"), nullptr);
    processor.selectSlot (false);

    ASSERT_EQ (liveControllers().size(), 1);
    EXPECT_EQ (liveControllers()[0].getProperty ("marker").toString(), juce::String ("second"));

    processor.parameters.state.removeChild (liveControllers()[0], nullptr);
    processor.selectSlot (true); // slot B stored "second", but nothing is live now
    EXPECT_TRUE (liveControllers().isEmpty());
}

TEST_F (ProcessorSlots, CaptureCopiesTheLiveStateIntoTheOtherSlot)
{
    set (thresh1, -30.0f);
    auto& undo = processor.getGuardedUndo();
    undo.beginNewTransaction ("Edit");
    set (thresh1, -31.0f);
    processor.parameters.copyState();
    undo.beginNewTransaction();
    const auto before = values();
    const auto slotA = processor.getSlotA().createCopy();

    processor.captureToOtherSlot();

    EXPECT_FLOAT_EQ ((float) valueIn (processor.getSlotB(), thresh1), -31.0f);
    // A is active, so its stored copy still has the old threshold; capture must not refresh it as
    // a side effect.
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotA));
    EXPECT_FALSE (processor.usingB.load());
    EXPECT_EQ (values(), before);
    // Unlike a slot switch, capture leaves the live parameters alone, so the undo history stays
    // valid and is kept.
    EXPECT_TRUE (undo.canUndo());

    processor.selectSlot (true);
    EXPECT_EQ (values(), before) << "B holds a copy of what was live";

    set (thresh1, -12.0f);
    processor.captureToOtherSlot();
    EXPECT_FLOAT_EQ ((float) valueIn (processor.getSlotA(), thresh1), -12.0f) << "from B, capture fills A";
}

//==============================================================================
class LinkAll : public ProcessorTest
{
protected:
    // Runs before each test of this fixture, when the thresholds and their references are all
    // still at -18.
    void SetUp() override { processor.setLinkAll (true); }

    float thresh (int band) const { return plain (bandParameterId (band, "thresh")); }
};

// Band 2 goes from -18 to -24, an offset of -6. As the bands start level, they also end level.
TEST_F (LinkAll, ThresholdsMoveByTheSameOffset)
{
    set (bandParameterId (1, "thresh"), -24.0f);

    for (int band = 0; band < velmora::numBands; ++band)
        EXPECT_FLOAT_EQ (thresh (band), -24.0f) << band;
}

TEST_F (LinkAll, ThresholdsClampAndReferencesAreRetaken)
{
    // Link-all is off while the bands are spread out, since otherwise each of these edits would
    // move the others as well.
    processor.setLinkAll (false);
    set (bandParameterId (3, "thresh"), -58.0f);
    set (bandParameterId (5, "thresh"), -2.0f);
    processor.setLinkAll (true);

    // An offset of -6 would take -58 to -64, which is limited to -60, and takes -2 to -8.
    set (bandParameterId (0, "thresh"), -24.0f);
    EXPECT_FLOAT_EQ (thresh (3), -60.0f);
    EXPECT_FLOAT_EQ (thresh (5), -8.0f);
    EXPECT_FLOAT_EQ (thresh (2), -24.0f);

    // The limited value has become the reference, so +6 gives -60 + 6 = -54 and not the original
    // -58. The distance lost at the limit is not restored.
    set (bandParameterId (0, "thresh"), -18.0f);
    EXPECT_FLOAT_EQ (thresh (3), -54.0f) << "measured from the clamped value";
    EXPECT_FLOAT_EQ (thresh (2), -18.0f);

    // The first step is +10: -2 would reach 8 and stops at 0, while -54 becomes -44. The second is
    // +8, which leaves the one at 0 and brings the other to -36.
    set (bandParameterId (0, "thresh"), -8.0f);
    set (bandParameterId (0, "thresh"), 0.0f);
    EXPECT_FLOAT_EQ (thresh (5), 0.0f) << "limited at the top too";
    EXPECT_FLOAT_EQ (thresh (3), -36.0f);
}

// A threshold changed off the message thread never reaches the references,
// so turning LINK ALL on must read the thresholds as they are at that moment.
TEST_F (LinkAll, TurningItOnTakesTheThresholdsOfThatMoment)
{
    processor.setLinkAll (false);
    std::thread other ([this]
                       { set (bandParameterId (2, "thresh"), -30.0f); });
    other.join();
    ASSERT_FLOAT_EQ (thresh (2), -30.0f);
    ASSERT_FLOAT_EQ (processor.getThresholdReference (2), -18.0f) << "the listener ignored the other thread";

    processor.setLinkAll (true);
    EXPECT_FLOAT_EQ (processor.getThresholdReference (2), -30.0f);

    // Band 1 moves from -18 to -13. Measured from the stale reference of -18, band 3 would have
    // jumped to -13 as well instead of moving to -25.
    set (bandParameterId (0, "thresh"), -13.0f);
    EXPECT_FLOAT_EQ (thresh (2), -25.0f) << "moved by the same +5 dB from where it stood";
}

TEST_F (LinkAll, OtherBandFieldsAreCopiedByValue)
{
    const std::pair<const char*, float> cases[] = {
        { "ratio", 6.0f },
        { "knee", 7.5f },
        { "attack", 42.0f },
        { "release", 900.0f },
        { "makeup", -3.5f },
        { "range", 24.0f },
        { "mode", 1.0f },
        { "detector", 0.0f },
        { "detHpfHz", 150.0f },
    };

    for (const auto& [field, value] : cases)
    {
        set (bandParameterId (2, field), value);

        for (int band = 0; band < velmora::numBands; ++band)
            EXPECT_NEAR (plain (bandParameterId (band, field)), value, 1.0e-3f) << field << " band " << band + 1;
    }

    // Copying the other fields must not disturb the thresholds, which are linked by offset and
    // were not edited here.
    for (int band = 0; band < velmora::numBands; ++band)
        EXPECT_FLOAT_EQ (thresh (band), -18.0f);
}

TEST_F (LinkAll, SwitchesCrossoversAndGlobalsAreNotLinked)
{
    const auto before = values();

    const std::pair<juce::String, float> cases[] = {
        { bandParameterId (2, "solo"), 1.0f },
        { bandParameterId (2, "on"), 0.0f },
        { bandParameterId (2, "mute"), 1.0f },
        { "xover2", 500.0f },
        { "harmOut", 0.5f },
        { "mix", 1.5f },
        { "outputTrim", -6.0f },
    };

    // Starts from the full snapshot and takes in just the edited ids, so a value copied to another
    // band or parameter shows up as a mismatch.
    auto expected = before;
    for (const auto& [parameterId, value] : cases)
    {
        set (parameterId, value);
        expected[parameterId] = value;
    }

    const auto after = values();
    for (const auto& [parameterId, value] : expected)
        EXPECT_NEAR (after.at (parameterId), value, 1.0e-3f) << parameterId;
}

TEST_F (LinkAll, OffOnlyTracksTheChangedBandsReference)
{
    processor.setLinkAll (false);
    set (bandParameterId (1, "thresh"), -30.0f);

    EXPECT_FLOAT_EQ (processor.getThresholdReference (1), -30.0f);
    EXPECT_FLOAT_EQ (thresh (0), -18.0f);
    EXPECT_FLOAT_EQ (processor.getThresholdReference (0), -18.0f);

    set (bandParameterId (2, "ratio"), 9.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (0, "ratio")), 4.0f);

    processor.setLinkAll (true);
    // Band 2 moves by -6 from its tracked reference of -30, so band 1 goes from -18 to -24 and the
    // 12 dB between them is kept.
    set (bandParameterId (1, "thresh"), -36.0f);
    EXPECT_FLOAT_EQ (thresh (0), -24.0f);
}

TEST_F (LinkAll, NothingPropagatesDuringABatch)
{
    processor.beginBatchUpdate();
    set (bandParameterId (0, "ratio"), 10.0f);
    set (bandParameterId (0, "thresh"), -30.0f);
    // A batch holds back propagation only; the edited band's own reference still follows at once.
    EXPECT_FLOAT_EQ (processor.getThresholdReference (0), -30.0f);
    processor.endBatchUpdate();

    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "ratio")), 4.0f);
    EXPECT_FLOAT_EQ (thresh (1), -18.0f);

    set (bandParameterId (0, "ratio"), 2.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "ratio")), 2.0f) << "propagation resumes after the batch";
}

TEST_F (LinkAll, ChangesOffTheMessageThreadAreIgnored)
{
    std::thread other ([this]
                       { set (bandParameterId (0, "thresh"), -30.0f); });
    other.join();

    EXPECT_FLOAT_EQ (thresh (0), -30.0f);
    EXPECT_FLOAT_EQ (thresh (1), -18.0f);
    // The parameter itself changed to -30, but its reference stays behind until something retakes
    // it, such as turning link-all on.
    EXPECT_FLOAT_EQ (processor.getThresholdReference (0), -18.0f);
}

TEST_F (LinkAll, TurningOnTakesCurrentThresholdsAsReferences)
{
    processor.setLinkAll (false);
    processor.beginBatchUpdate();
    // Puts one band at -40 and leaves the rest at -18, so a single shared reference could not
    // satisfy the loop below.
    set (bandParameterId (4, "thresh"), -40.0f);
    processor.endBatchUpdate();
    processor.setLinkAll (false);

    processor.setLinkAll (true);
    for (int band = 0; band < velmora::numBands; ++band)
        EXPECT_FLOAT_EQ (processor.getThresholdReference (band), thresh (band));
}
} // namespace
