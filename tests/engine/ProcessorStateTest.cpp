/*
 * Drives a processor through saving, loading and refusing state blocks, then checks the batch
 * hooks a preset context gets from it. Tests turn XML text or an edited tree into a block, load
 * it, and look at the result through live parameter values, the two slots, the flags and a new
 * save. Many start from one fixture method that moves every part of the state off its default, so
 * a part that is lost, reset or wrongly overwritten shows up. Refused input is judged by comparing
 * the whole save byte for byte before and after. Accepted input is often saved again and loaded
 * into a second processor, which shows that the result does not depend on what the first one held.
 */
#include "support/DamagedStateBlocks.h"
#include "support/LockHeldElsewhere.h"
#include "support/ProcessorTestHelpers.h"
#include "support/StateRoundTrip.h"
#include "support/TimeLimit.h"
#include "support/XmlText.h"

#include "engine/ParameterIds.h"
#include "engine/StateFormat.h"
#include "presets/PresetContext.h"
#include "presets/ShownPreset.h"

using velmora::bandParameterId;
using velmora::test::ProcessorTest;

namespace
{
// Parses the text and frames it with JUCE's own binary XML writer, so only text that JUCE's parser
// accepts can be turned into a block here. On a parse failure the test is marked failed and an
// empty block comes back.
juce::MemoryBlock blockOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    // EXPECT rather than ASSERT, because a GoogleTest fatal assertion returns without a value and
    // cannot be used in a function that returns a block. The null check below is therefore still
    // needed.
    EXPECT_NE (xml, nullptr) << xmlText;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Reads through the engine's own state reader, so the tests see a block the way that reader does,
// including its limits.
juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return velmora::readStateBlock (block.getData(), (int) block.getSize());
}

// The counterpart of treeOf. Tests that change a few properties of a real save go through treeOf,
// edit the tree, and come back through here.
juce::MemoryBlock blockOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    velmora::writeStateBlock (tree, block);
    return block;
}

// Returns the first PARAM child with this id, or an invalid tree if there is none. A ValueTree is
// a handle to shared data, so setting a property on the result edits the tree the caller passed
// in, even though the argument is taken by value.
juce::ValueTree paramChild (juce::ValueTree tree, const juce::String& parameterId)
{
    for (auto child : tree)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == parameterId)
            return child;

    return {};
}

class ProcessorState : public ProcessorTest
{
protected:
    // Asks for the version in the settings made for the engine, not the property in a saved tree,
    // so a version that was read but not applied would be noticed.
    int dspVersion() const { return processor.makeEngineSettings().dspVersion; }

    /** Gives every part of the state a value of its own: parameters, both slots,
        link-all, the active slot, the DSP version, the shown preset and an
        entry in the undo history. */
    void makeEveryPartNonDefault()
    {
        // This load has to come first: loading clears the undo history and the shown preset, which
        // are filled in below. It also gives the DSP version 1, where a fresh processor saves 2.
        load (blockOf ("<ORVAN_VLM_STATE dspVersion=\"1\"><PARAMETERS/></ORVAN_VLM_STATE>"));
        set (bandParameterId (0, "thresh"), -30.0f);
        // The edits up to the capture are made with slot B active, so the capture writes them to
        // slot A. The first band's threshold in A therefore ends as -40, not the -30 set before
        // the switch.
        processor.selectSlot (true);
        set (bandParameterId (0, "thresh"), -40.0f);
        set (bandParameterId (2, "knee"), 6.0f);
        set ("xover3", 2000.0f);
        processor.captureToOtherSlot();
        // Muting after the capture makes the live state and slot A differ, so a test can tell
        // which of the two it got back.
        set (bandParameterId (5, "mute"), 1.0f);
        processor.setLinkAll (true);
        processor.shownPreset.set (3, "Evening Mix");

        auto& undo = processor.getGuardedUndo();
        undo.beginNewTransaction ("Edit");
        set ("outputTrim", -3.0f);
        // Brings the trim change into the tree while the "Edit" transaction is open. Callers rely
        // on canUndo() being true as soon as this method returns.
        processor.parameters.copyState();
        undo.beginNewTransaction();
    }
};

TEST_F (ProcessorState, FreshSaveHasTheCurrentLayout)
{
    const auto block = save();
    const auto* bytes = static_cast<const char*> (block.getData());
    // Guards the reads of the first eight bytes below, which would run past the end of a shorter
    // block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), juce::String ("VC2!"));
    // The stored length counts only the XML text. Nine bytes lie outside it: the four-byte tag,
    // the length itself and JUCE's closing zero byte. A block of 100 bytes thus stores 91.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);

    const auto root = treeOf (block);
    ASSERT_TRUE (root.hasType ("ORVAN_VLM_STATE"));
    EXPECT_EQ ((int) root.getProperty ("dspVersion"), 2);
    EXPECT_EQ (root.getProperty ("linkAll").toString(), juce::String ("0"));
    EXPECT_EQ (root.getProperty ("usingB").toString(), juce::String ("0"));
    // With no preset shown, both properties are left out instead of being written with a
    // placeholder value.
    EXPECT_FALSE (root.hasProperty ("tarvShownPreset"));
    EXPECT_FALSE (root.hasProperty ("tarvShownUserPreset"));

    // The children are then read by index, so their order is part of the layout being fixed here,
    // not just their presence.
    ASSERT_EQ (root.getNumChildren(), 3);
    EXPECT_TRUE (root.getChild (0).hasType ("PARAMETERS"));
    EXPECT_TRUE (root.getChild (1).hasType ("SLOT_A"));
    EXPECT_TRUE (root.getChild (2).hasType ("SLOT_B"));
    EXPECT_TRUE (root.getChild (1).getChild (0).hasType ("PARAMETERS"));
    EXPECT_TRUE (root.getChild (2).getChild (0).hasType ("PARAMETERS"));

    const auto live = root.getChild (0);
    // An exact count means a fresh save lists every parameter and carries no extra child, such as
    // a Controller.
    EXPECT_EQ (live.getNumChildren(), velmora::numParameters);
    for (const auto& child : live)
        EXPECT_TRUE (child.hasProperty ("value")) << child.getProperty ("id").toString();
}

TEST_F (ProcessorState, RoundTripsEveryPartIntoAFreshProcessor)
{
    makeEveryPartNonDefault();
    const auto saved = save();

    VelmoraAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());

    for (auto* parameter : processor.getParameters())
    {
        // The cast to a reference throws if a parameter is not a ranged one, so a parameter
        // without an id cannot slip through the comparison.
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        // An exact comparison: text written on save must read back to the very same float, without
        // rounding drift.
        EXPECT_EQ (fresh.parameters.getRawParameterValue (ranged.paramID)->load(), plain (ranged.paramID)) << ranged.paramID;
    }

    EXPECT_TRUE (fresh.getSlotA().isEquivalentTo (processor.getSlotA()));
    EXPECT_TRUE (fresh.getSlotB().isEquivalentTo (processor.getSlotB()));
    EXPECT_TRUE (fresh.linkAll.load());
    EXPECT_TRUE (fresh.usingB.load());
    EXPECT_EQ (fresh.makeEngineSettings().dspVersion, 1);
    EXPECT_EQ (fresh.shownPreset.get().index, 3);
    EXPECT_EQ (fresh.shownPreset.get().userPresetName, juce::String ("Evening Mix"));
    // One load counts as one restore. A second notification for the same load would make this 2.
    EXPECT_EQ (fresh.shownPreset.stateRestoreCount.load(), 1);

    juce::MemoryBlock again;
    fresh.getStateInformation (again);
    EXPECT_EQ (again, saved) << "saving the loaded state gives the same bytes";

    // The loaded slots work: A holds the capture taken before band 6 was muted.
    fresh.selectSlot (false);
    // -40 is the value captured from slot B. Getting -30 would mean that A still held what was
    // live before the switch to B.
    EXPECT_FLOAT_EQ (fresh.parameters.getRawParameterValue (bandParameterId (0, "thresh"))->load(), -40.0f);
    EXPECT_EQ (fresh.parameters.getRawParameterValue (bandParameterId (5, "mute"))->load(), 0.0f);
    // The trim was moved to -3 after the capture, so slot A still has 0.
    EXPECT_FLOAT_EQ (fresh.parameters.getRawParameterValue ("outputTrim")->load(), 0.0f);
}

TEST_F (ProcessorState, LoadingClearsUndoTellsMidiLearnAndResetsTheEngine)
{
    makeEveryPartNonDefault();
    const auto saved = save();
    const auto epoch = processor.getMidiLearn().getStateEpoch();
    // Cleared first, so that the request seen after the load can only come from the load.
    processor.engine.resetRequest.store (false);
    // Without an entry in the history to begin with, the check that loading clears it would prove
    // nothing.
    ASSERT_TRUE (processor.getGuardedUndo().canUndo());

    load (saved);

    EXPECT_FALSE (processor.getGuardedUndo().canUndo());
    EXPECT_GT (processor.getMidiLearn().getStateEpoch(), epoch);
    EXPECT_TRUE (processor.engine.resetRequest.load());
    // Loading must take the threshold references again for every band. A stale one would still
    // describe the state before the load.
    for (int band = 0; band < velmora::numBands; ++band)
        EXPECT_FLOAT_EQ (processor.getThresholdReference (band), plain (bandParameterId (band, "thresh")));
}

// A poller that finds the processor lock taken right after a load shows the
// cached bits: the load itself must have cleared them.
TEST_F (ProcessorState, LoadingClearsTheUndoAndRedoBitsAtOnce)
{
    auto& undo = processor.getGuardedUndo();
    // The parameter state records a change in its tree when the tree is read.
    undo.beginNewTransaction ("First");
    set ("mix", 1.5f);
    processor.parameters.copyState();
    undo.beginNewTransaction ("Second");
    set ("mix", 0.5f);
    processor.parameters.copyState();
    undo.beginNewTransaction();
    // Two transactions are recorded and one is undone, which leaves one step on each side. Both
    // bits are then set before the load, so clearing only one of them is caught.
    ASSERT_TRUE (undo.undo());
    ASSERT_TRUE (undo.canUndo());
    ASSERT_TRUE (undo.canRedo());

    load (blockOf ("<ORVAN_VLM_STATE dspVersion=\"2\"><PARAMETERS/></ORVAN_VLM_STATE>"));

    // Stays in scope to the end of the test, so both queries below run while the lock is taken.
    const velmora::test::LockHeldElsewhere busy (processor.processorLock);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (undo.canRedo());
}

TEST_F (ProcessorState, DamagedOrUnrecognisedStatesChangeNothing)
{
    makeEveryPartNonDefault();

    // Taken whole, this block would move the first band's threshold to -5. A damaged variant that
    // is partly accepted would therefore change the next save.
    const auto valid = blockOf ("<ORVAN_VLM_STATE><PARAMETERS><PARAM id=\"band1_thresh\" value=\"-5\"/></PARAMETERS></ORVAN_VLM_STATE>");
    auto cases = velmora::test::damagedStateBlocks (valid);
    // These parse as XML but do not have an accepted shape. Two of them carry link-all and slot
    // flags that are the opposite of what the fixture has set, so applying the flags before
    // finding that the parameters are missing would be noticed.
    const std::pair<const char*, const char*> unrecognisedTrees[] = {
        { "unknown root", "<SOME_OTHER_PLUGIN><PARAMETERS><PARAM id=\"band1_thresh\" value=\"-5\"/></PARAMETERS></SOME_OTHER_PLUGIN>" },
        { "no parameters", "<ORVAN_VLM_STATE dspVersion=\"2\" linkAll=\"0\" usingB=\"0\"><SLOT_A><PARAMETERS/></SLOT_A></ORVAN_VLM_STATE>" },
        { "legacy without current state", "<ORVAN_PLUGIN_STATE linkAllEnabled=\"0\" activeState=\"A\"/>" },
        { "legacy with empty current state", "<ORVAN_PLUGIN_STATE><currentState/></ORVAN_PLUGIN_STATE>" },
        { "legacy with foreign current state", "<ORVAN_PLUGIN_STATE><currentState><ORVAN_VLM_STATE/></currentState></ORVAN_PLUGIN_STATE>" },
    };

    for (const auto& [name, text] : unrecognisedTrees)
        cases.emplace_back (name, blockOf (text));

    // Well-formed but past what a saved state may hold: the reader stops
    // building them at its limits instead of spending seconds on them.
    {
        // Every treeOf call builds a separate tree, so the edits for one case do not leak into the
        // next.
        auto tree = treeOf (valid);
        juce::ValueTree controller ("Controller");
        controller.setProperty ("version", 1, nullptr);
        for (int i = 0; i < 40000; ++i)
            controller.appendChild (juce::ValueTree ("Mapping").setProperty ("parameter", "mix", nullptr).setProperty ("cc", 7, nullptr), nullptr);
        tree.getChildWithName ("PARAMETERS").appendChild (controller, nullptr);
        cases.emplace_back ("40,000 mappings", blockOf (tree));

        auto deep = treeOf (valid);
        auto parent = deep.getChildWithName ("PARAMETERS");
        for (int i = 0; i < 40; ++i)
        {
            parent.appendChild (juce::ValueTree ("Nested"), nullptr);
            // Steps into the child just added, so each turn goes one level deeper instead of
            // adding a sibling.
            parent = parent.getChild (parent.getNumChildren() - 1);
        }
        cases.emplace_back ("nested 40 deep", blockOf (deep));

        auto large = treeOf (valid);
        // 5 << 20 is 5,242,880 characters, which is past the 4 MiB (4,194,304 bytes) named in the
        // case before any other text is counted.
        large.setProperty ("padding", juce::String::repeatedString ("x", 5 << 20), nullptr);
        cases.emplace_back ("more than 4 MiB", blockOf (large));
    }

    // The reference for every case. Since each one must leave the state as it was, the same bytes
    // hold throughout the loop and nothing has to be restored between cases.
    const auto before = save();
    const auto counts = std::pair (processor.shownPreset.stateRestoreCount.load(), processor.shownPreset.programChangeCount.load());
    const auto epoch = processor.getMidiLearn().getStateEpoch();

    for (const auto& [name, block] : cases)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (save(), before) << name;
        // A load that is accepted clears the history, so a refused one must be turned down before
        // that step. The restore count and the MIDI-learn epoch below follow the same rule.
        EXPECT_TRUE (processor.getGuardedUndo().canUndo()) << name;
        EXPECT_EQ (processor.shownPreset.stateRestoreCount.load(), counts.first) << name;
        EXPECT_EQ (processor.shownPreset.programChangeCount.load(), counts.second) << name;
        EXPECT_EQ (processor.getMidiLearn().getStateEpoch(), epoch) << name;
    }

    // A null pointer with a non-zero size: the size alone must not lead to a read.
    processor.setStateInformation (nullptr, 64);
    EXPECT_EQ (save(), before);
}

TEST_F (ProcessorState, ValuesThatAreNotFiniteNumbersKeepTheCurrentValue)
{
    // Four different values, none of them the starting threshold of -18, so a kept value cannot be
    // mistaken for a default or for another band's.
    set (bandParameterId (0, "thresh"), -12.0f);
    set (bandParameterId (1, "thresh"), -13.0f);
    set (bandParameterId (2, "thresh"), -14.0f);
    set (bandParameterId (3, "thresh"), -15.0f);

    auto root = treeOf (save());
    auto live = root.getChildWithName ("PARAMETERS");
    paramChild (live, bandParameterId (0, "thresh")).setProperty ("value", "nan", nullptr);
    paramChild (live, bandParameterId (1, "thresh")).setProperty ("value", "-inf", nullptr);
    paramChild (live, bandParameterId (2, "thresh")).setProperty ("value", "banana", nullptr);
    // The one usable value among the four. It shows that the state as a whole was accepted and
    // that the other three were skipped one by one.
    paramChild (live, bandParameterId (3, "thresh")).setProperty ("value", "-40", nullptr);
    paramChild (root.getChildWithName ("SLOT_B").getChild (0), bandParameterId (0, "ratio")).setProperty ("value", "inf", nullptr);

    load (blockOf (root));

    EXPECT_FLOAT_EQ (plain (bandParameterId (0, "thresh")), -12.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "thresh")), -13.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (2, "thresh")), -14.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (3, "thresh")), -40.0f);

    const auto resaved = treeOf (save()).getChildWithName ("PARAMETERS");
    // The save must hold the number the parameter kept, not the "nan" text that was in the loaded
    // tree.
    EXPECT_FLOAT_EQ ((float) paramChild (resaved, bandParameterId (0, "thresh")).getProperty ("value"), -12.0f);

    processor.selectSlot (true);
    // 4 is the ratio's starting value, which slot B had before the load.
    EXPECT_FLOAT_EQ (plain (bandParameterId (0, "ratio")), 4.0f) << "a slot's unusable value is ignored too";
    for (const auto& value : values())
        EXPECT_TRUE (std::isfinite (value.second)) << value.first;
}

TEST_F (ProcessorState, AnOutOfRangeValueIsSavedAsTheValueTheParameterHolds)
{
    // "Range" runs 0 to 60 dB and starts at 60, so 68 leaves the parameter
    // where it was: the save must still hold 60, and the same bytes whatever
    // the processor held before, so that what is saved loads back to itself
    // in any processor. "4.00" for a ratio that starts at 4 is the same case.
    const auto range = bandParameterId (0, "range");
    const auto ratio = bandParameterId (0, "ratio");
    // Builds the XML as text because the spelling matters: "4.00" has to reach the loader as
    // written, not as a number formatted again.
    const auto param = [] (const juce::String& id, const char* text)
    { return "<PARAM id=\"" + id + "\" value=\"" + text + "\"/>"; };
    const auto state = blockOf ("<ORVAN_VLM_STATE><PARAMETERS>" + param (range, "68.0") + param (ratio, "4.00") + param ("mix", "-5")
                                + param ("outputTrim", "0.3") + "</PARAMETERS></ORVAN_VLM_STATE>");

    load (state);
    const auto fromDefault = save();
    EXPECT_FLOAT_EQ (plain (range), 60.0f);
    const auto saved = treeOf (fromDefault).getChildWithName ("PARAMETERS");
    EXPECT_FLOAT_EQ ((float) paramChild (saved, range).getProperty ("value"), 60.0f);
    EXPECT_FLOAT_EQ ((float) paramChild (saved, "mix").getProperty ("value"), plain ("mix"));
    // Compared exactly, unlike the lines above: if the parameter snaps 0.3 to a nearby step, the
    // save must hold that step and not 0.3.
    EXPECT_EQ ((float) paramChild (saved, "outputTrim").getProperty ("value"), plain ("outputTrim")) << "a value off the parameter's grid is saved as held";

    // Moves both parameters away from their defaults, so the second load has to bring them back.
    // The first load left them where they already were, and both paths must end in the same bytes.
    set (range, 20.0f);
    set (ratio, 8.0f);
    load (state);
    EXPECT_EQ (save(), fromDefault);
    EXPECT_EQ (velmora::test::savedAfterLoading (fromDefault), fromDefault);
}

TEST_F (ProcessorState, APartialTreeChangesOnlyWhatItNamesAndTheNextSaveIsComplete)
{
    set (bandParameterId (0, "thresh"), -12.0f);
    set ("mix", 1.5f);
    set (bandParameterId (4, "ratio"), 9.0f);

    // Ids count bands from one and bandParameterId counts from zero, so band3_knee is band index 2
    // and band5_ratio is band index 4.
    load (blockOf ("<PARAMETERS><PARAM id=\"band3_knee\" value=\"6\"/><PARAM id=\"band5_ratio\"/><PARAM id=\"unknownThing\" value=\"3\"/></PARAMETERS>"));

    EXPECT_FLOAT_EQ (plain (bandParameterId (2, "knee")), 6.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (0, "thresh")), -12.0f);
    EXPECT_FLOAT_EQ (plain ("mix"), 1.5f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (4, "ratio")), 9.0f) << "a PARAM without value keeps the current value";

    const auto live = treeOf (save()).getChildWithName ("PARAMETERS");
    // An id that no parameter has is carried along into the next save instead of being dropped.
    EXPECT_TRUE (paramChild (live, "unknownThing").isValid());

    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto child = paramChild (live, ranged.paramID);
        // ASSERT, because a missing value property would read as 0 below and could match a
        // parameter that happens to be at 0.
        ASSERT_TRUE (child.hasProperty ("value")) << ranged.paramID;
        EXPECT_FLOAT_EQ ((float) child.getProperty ("value"), plain (ranged.paramID)) << ranged.paramID;
    }

    VelmoraAudioProcessor fresh;
    const auto saved = save();
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    // The loaded tree never named mix. The fresh processor gets 1.5 only because the save filled
    // in the parameters that the partial tree left out.
    EXPECT_FLOAT_EQ (fresh.parameters.getRawParameterValue ("mix")->load(), 1.5f);
}

TEST_F (ProcessorState, ForeignSlotChildrenLeaveTheSlotAndLaterSavesLoadable)
{
    makeEveryPartNonDefault();
    // Deep copies, since a plain ValueTree would share its data with the stored slot and compare
    // equal whatever happened to it.
    const auto slotA = processor.getSlotA().createCopy();
    const auto slotB = processor.getSlotB().createCopy();

    auto root = treeOf (save());
    auto holderA = root.getChildWithName ("SLOT_A");
    holderA.removeAllChildren (nullptr);
    // Each holder gets one child of the wrong type. Adopting it would make that child the live
    // tree as soon as the slot is selected.
    holderA.appendChild (juce::ValueTree ("ORVAN_VLM_STATE"), nullptr);
    auto holderB = root.getChildWithName ("SLOT_B");
    holderB.removeAllChildren (nullptr);
    holderB.appendChild (juce::ValueTree ("Controller"), nullptr);
    paramChild (root.getChildWithName ("PARAMETERS"), bandParameterId (1, "knee")).setProperty ("value", 9.0, nullptr);

    load (blockOf (root));

    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotA));
    EXPECT_TRUE (processor.getSlotB().isEquivalentTo (slotB));
    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "knee")), 9.0f) << "the rest of the state loads";

    // Slot B is active here, so going to A and back makes both slots live once. The type check
    // after that shows that neither brought in a foreign tree.
    processor.selectSlot (false);
    processor.selectSlot (true);
    EXPECT_TRUE (processor.parameters.state.hasType ("PARAMETERS"));

    const auto saved = save();
    VelmoraAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (fresh.parameters.getRawParameterValue (bandParameterId (1, "knee"))->load(), 9.0f);
}

TEST_F (ProcessorState, MissingOrEmptySlotsKeepTheirValue)
{
    makeEveryPartNonDefault();
    const auto slotA = processor.getSlotA().createCopy();
    const auto slotB = processor.getSlotB().createCopy();

    // Covers both forms at once: SLOT_A is there but empty, and SLOT_B is not there at all.
    load (blockOf ("<ORVAN_VLM_STATE dspVersion=\"2\" linkAll=\"0\" usingB=\"0\"><PARAMETERS/><SLOT_A/></ORVAN_VLM_STATE>"));

    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotA));
    EXPECT_TRUE (processor.getSlotB().isEquivalentTo (slotB));
    EXPECT_FALSE (processor.linkAll.load());
    EXPECT_FALSE (processor.usingB.load());
    EXPECT_EQ (dspVersion(), 2);
    // Slots keep their value when the state does not name them, but the shown preset does not: it
    // falls back to index -1 and an empty name.
    EXPECT_EQ (processor.shownPreset.get().index, -1);
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());
}

TEST_F (ProcessorState, EditingASelectedSlotLeavesTheStoredSlotAsItWas)
{
    // Both the slot taken into the live state and a loaded state's tree
    // become the live tree itself: the stored ones must never be that tree.
    makeEveryPartNonDefault();
    // Kept as text, because a tree handle to a shared slot would change along with it and hide the
    // fault being looked for.
    const auto storedA = processor.getSlotA().toXmlString();

    processor.selectSlot (false);
    set ("mix", 0.25f);
    set (bandParameterId (3, "ratio"), 8.0f);
    // Writes the two edits into the live tree. Only then would a stored slot that is the same tree
    // show them.
    processor.parameters.copyState();
    EXPECT_EQ (processor.getSlotA().toXmlString(), storedA);

    load (save());
    const auto loadedB = processor.getSlotB().toXmlString();
    set ("mix", 0.75f);
    processor.parameters.copyState();
    EXPECT_EQ (processor.getSlotB().toXmlString(), loadedB);
}

TEST_F (ProcessorState, DspVersionComesFromTheStateWithinItsLimits)
{
    // A missing version means 1, and others are held within 1 to 2: 7 becomes 2 and -3 becomes 1.
    // The last two forms carry no version and load as 1.
    const std::pair<const char*, int> cases[] = {
        { "<ORVAN_VLM_STATE><PARAMETERS/></ORVAN_VLM_STATE>", 1 },
        { "<ORVAN_VLM_STATE dspVersion=\"7\"><PARAMETERS/></ORVAN_VLM_STATE>", 2 },
        { "<ORVAN_VLM_STATE dspVersion=\"-3\"><PARAMETERS/></ORVAN_VLM_STATE>", 1 },
        { "<ORVAN_VLM_STATE dspVersion=\"2\"><PARAMETERS/></ORVAN_VLM_STATE>", 2 },
        { "<PARAMETERS/>", 1 },
        { "<ORVAN_PLUGIN_STATE><currentState><PARAMS/></currentState></ORVAN_PLUGIN_STATE>", 1 },
    };

    for (const auto& [text, expected] : cases)
    {
        // Goes back to version 2 before every row, so an expected 1 comes from the row itself and
        // not from the row before it.
        load (blockOf ("<ORVAN_VLM_STATE dspVersion=\"2\"><PARAMETERS/></ORVAN_VLM_STATE>"));
        load (blockOf (text));
        EXPECT_EQ (dspVersion(), expected) << text;
    }
}

TEST_F (ProcessorState, BareParameterTreeKeepsFlagsAndSlots)
{
    makeEveryPartNonDefault();
    const auto slotA = processor.getSlotA().createCopy();
    const auto slotB = processor.getSlotB().createCopy();
    // Sets the version to 2 and both flags on, so the next load has something to change and
    // something to leave alone. It names no slots, so these stay as copied above.
    load (blockOf ("<ORVAN_VLM_STATE dspVersion=\"2\" linkAll=\"1\" usingB=\"1\"><PARAMETERS/></ORVAN_VLM_STATE>"));
    const auto restores = processor.shownPreset.stateRestoreCount.load();

    // The root is the parameter tree itself, with nowhere to put flags or slots. The old id
    // threshB2 is translated to the second band's threshold, index 1.
    load (blockOf ("<PARAMETERS><PARAM id=\"threshB2\" value=\"-33\"/></PARAMETERS>"));

    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "thresh")), -33.0f);
    EXPECT_EQ (dspVersion(), 1);
    EXPECT_TRUE (processor.linkAll.load());
    EXPECT_TRUE (processor.usingB.load());
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotA));
    EXPECT_TRUE (processor.getSlotB().isEquivalentTo (slotB));
    EXPECT_EQ (processor.shownPreset.get().index, -1);
    // A bare parameter tree still counts as one full restore.
    EXPECT_EQ (processor.shownPreset.stateRestoreCount.load(), restores + 1);
}

TEST_F (ProcessorState, LegacyStateLoadsWithMigratedIds)
{
    makeEveryPartNonDefault();
    const auto slotA = processor.getSlotA().createCopy();
    const auto slotB = processor.getSlotB().createCopy();

    // The old ids put the band number last and count from one: threshB2, bandOn4 and ratioB6 land
    // on band indices 1, 3 and 5. The flags start out on, so both have to be switched off by this
    // load.
    load (blockOf ("<ORVAN_PLUGIN_STATE linkAllEnabled=\"0\" activeState=\"b\"><currentState>"
                   "<PARAMS><PARAM id=\"threshB2\" value=\"-27\"/><PARAM id=\"bandOn4\" value=\"0\"/><PARAM id=\"ratioB6\" value=\"12\"/></PARAMS>"
                   "</currentState></ORVAN_PLUGIN_STATE>"));

    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "thresh")), -27.0f);
    EXPECT_EQ (plain (bandParameterId (3, "on")), 0.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (5, "ratio")), 12.0f);
    EXPECT_FALSE (processor.linkAll.load());
    EXPECT_FALSE (processor.usingB.load()) << "only an exact \"B\" selects slot B";
    EXPECT_EQ (dspVersion(), 1);
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotA));
    EXPECT_TRUE (processor.getSlotB().isEquivalentTo (slotB));
    // The PARAMS root is renamed on the way in, and the line below checks that the old id was
    // replaced, not kept beside the new one.
    EXPECT_TRUE (processor.parameters.state.hasType ("PARAMETERS"));
    EXPECT_FALSE (paramChild (processor.parameters.state, "threshB2").isValid());

    // The wrapper also accepts a current state that already has the newer root name.
    load (blockOf ("<ORVAN_PLUGIN_STATE linkAllEnabled=\"1\" activeState=\"B\"><currentState><PARAMETERS/></currentState></ORVAN_PLUGIN_STATE>"));
    EXPECT_TRUE (processor.linkAll.load());
    EXPECT_TRUE (processor.usingB.load());
}

TEST_F (ProcessorState, TheLoadedTreeDecidesTheControllerChild)
{
    // Added straight to the live tree, to get a save that contains the child. The two loads then
    // show that it is replaced and not merged: it goes when the state lacks it and returns when
    // the state has it.
    processor.parameters.state.appendChild (juce::ValueTree ("Controller"), nullptr);
    const auto withController = save();

    load (blockOf ("<ORVAN_VLM_STATE dspVersion=\"2\"><PARAMETERS/></ORVAN_VLM_STATE>"));
    EXPECT_FALSE (processor.parameters.state.getChildWithName ("Controller").isValid());

    load (withController);
    EXPECT_TRUE (processor.parameters.state.getChildWithName ("Controller").isValid());
}

TEST_F (ProcessorState, ShownUserPresetNameIsKeptAsPlainText)
{
    const auto name = juce::String ("../../../etc/passwd");
    // Index -1 with a name stands for a user preset. The index is then not written, and the fresh
    // processor reads it back as -1, while a name that looks like a path returns character for
    // character.
    processor.shownPreset.set (-1, name);
    const auto saved = save();
    EXPECT_FALSE (treeOf (saved).hasProperty ("tarvShownPreset"));

    VelmoraAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (fresh.shownPreset.get().userPresetName, name);
    EXPECT_EQ (fresh.shownPreset.get().index, -1);
}

using velmora::test::rawBlock;

juce::MemoryBlock fromBase64 (const char* text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    EXPECT_TRUE (juce::Base64::convertFromBase64 (out, text)) << text;
    // While writing, the stream may give the block spare room. Flushing trims it to the bytes
    // written, and this has to happen before the block is returned.
    out.flush();
    return block;
}

/** The level of a 1 kHz tone after the processor, at 48 kHz. */
float toneLevelThrough (VelmoraAudioProcessor& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    // Twenty blocks are 10,240 samples, about 213 ms. Only the second half counts towards the
    // peak, so settling at the start does not affect the level.
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // The phase uses the sample number since the start, so block 1 begins at sample 512
            // and the tone runs on without a jump. The buffer is filled again each time because
            // processBlock works in place.
            const auto x = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 512 + i) / 48000.0);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        p.processBlock (buffer, midi);

        if (block >= 10)
            peak = std::max (peak, buffer.getMagnitude (0, 512));
    }

    p.releaseResources();
    return peak;
}

// Counts children of any type with this id, not only PARAM ones, so a foreign child that kept its
// id raises the count too.
int paramCount (const juce::ValueTree& tree, const juce::String& parameterId)
{
    int count = 0;
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterId)
            ++count;
    return count;
}

struct CraftedTree
{
    const char* name;
    const char* parameters;
    // The plain values expected after loading. A row that does not name outputTrim expects -6,
    // which the test sets before it loads.
    float mix, outputTrim;
};

// The parameter state binds any child whose id names a parameter, and the last
// one wins; each row must load the first usable PARAM value instead.
const CraftedTree craftedTrees[] = {
    { "children of other types with parameter ids",
      "<PARAMETERS><PARAM id=\"mix\" value=\"0.25\"/><PARAM id=\"outputTrim\" value=\"3\"/>"
      "<Junk id=\"mix\" value=\"nan\"/><Controller id=\"outputTrim\"/></PARAMETERS>",
      0.25f,
      3.0f },
    { "a later duplicate that is not a number",
      "<PARAMETERS><PARAM id=\"mix\" value=\"0.5\"/><PARAM id=\"mix\" value=\"nan\"/></PARAMETERS>",
      0.5f,
      -6.0f },
    { "a later usable duplicate of an unusable value",
      "<PARAMETERS><PARAM id=\"mix\" value=\"inf\"/><PARAM id=\"mix\" value=\"0.75\"/><PARAM id=\"mix\" value=\"1.25\"/>"
      "<PARAM id=\"outputTrim\"/><PARAM id=\"outputTrim\" value=\"-2\"/></PARAMETERS>",
      0.75f,
      -2.0f },
};

TEST_F (ProcessorState, CraftedParameterTreesLoadTheFirstUsableValueAndStaySound)
{
    for (const auto& row : craftedTrees)
    {
        for (const bool inSlot : { false, true })
        {
            SCOPED_TRACE (std::string (row.name) + (inSlot ? ", in slot A" : ", live"));

            VelmoraAudioProcessor p;
            const auto setPlain = [&p] (const char* id, float v)
            { p.setParameterFromPlainValue (id, v); };
            setPlain ("mix", 1.5f);
            setPlain ("outputTrim", -6.0f);

            // For the slot variant the live tree is empty and B is active, so the crafted values
            // reach the parameters only when slot A is selected afterwards.
            const auto text = inSlot ? juce::String ("<ORVAN_VLM_STATE dspVersion=\"2\" usingB=\"1\"><PARAMETERS/><SLOT_A>")
                                           + row.parameters + "</SLOT_A><SLOT_B/></ORVAN_VLM_STATE>"
                                     : juce::String ("<ORVAN_VLM_STATE dspVersion=\"2\">") + row.parameters + "</ORVAN_VLM_STATE>";
            const auto block = blockOf (text);
            p.setStateInformation (block.getData(), (int) block.getSize());

            if (inSlot)
            {
                // Duplicates must already be gone in the stored slot, before it is ever made live.
                EXPECT_EQ (paramCount (p.getSlotA(), "mix"), 1);
                p.selectSlot (false);
            }

            const auto check = [&row] (VelmoraAudioProcessor& loaded)
            {
                // In the last row, for example, "inf" is skipped, 0.75 is taken and the later 1.25
                // is ignored, while outputTrim skips the PARAM without a value and takes -2.
                EXPECT_FLOAT_EQ (loaded.parameters.getRawParameterValue ("mix")->load(), row.mix);
                EXPECT_FLOAT_EQ (loaded.parameters.getRawParameterValue ("outputTrim")->load(), row.outputTrim);

                for (auto* parameter : loaded.getParameters())
                    EXPECT_TRUE (std::isfinite (parameter->getValue()));

                // A child that is not a PARAM may stay but must lose its id, since the parameter
                // state would otherwise bind it as a parameter.
                for (const auto& child : loaded.parameters.state)
                    if (! child.hasType ("PARAM"))
                        EXPECT_FALSE (child.hasProperty ("id")) << child.getType().toString();

                // The input peaks at 0.25. Finite parameters alone do not show that audio gets
                // through, so an output that has gone silent fails here.
                EXPECT_GT (toneLevelThrough (loaded), 0.01f);
            };

            check (p);

            // The next save holds one PARAM per parameter, and loads back the same.
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            const auto live = treeOf (saved).getChildWithName ("PARAMETERS");
            EXPECT_EQ (paramCount (live, "mix"), 1);
            EXPECT_EQ (paramCount (live, "outputTrim"), 1);

            VelmoraAudioProcessor again;
            again.setStateInformation (saved.getData(), (int) saved.getSize());
            check (again);
        }
    }

    // The MIDI-learn child stays, with what it holds.
    load (blockOf (juce::String ("<ORVAN_VLM_STATE>") + craftedTrees[0].parameters + "</ORVAN_VLM_STATE>"));
    EXPECT_TRUE (processor.parameters.state.getChildWithName ("Controller").isValid());
}

TEST_F (ProcessorState, StatesThatHungOrOverranTheParserChangeNothing)
{
    makeEveryPartNonDefault();
    const auto before = save();

    // Built from raw bytes or raw text instead of through blockOf, which needs its text to pass
    // JUCE's parser first.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "processing instruction inside an element", fromBase64 ("VkMyIREAAAA8UEFSQU1FVEVSUz48Pz8+eAA=") },
        { "invalid UTF-8 lead byte", fromBase64 ("VkMyIR8BPiA8Tz7/") },
        { "invalid UTF-8 in a value", rawBlock ("<ORVAN_VLM_STATE><PARAMETERS><PARAM id=\"mix\" value=\"0.3\xff\"/></PARAMETERS></ORVAN_VLM_STATE>") },
        { "repeated value attributes", rawBlock ("<ORVAN_VLM_STATE><PARAMETERS><PARAM id=\"band3_range\" value=\"nan\" value=\"nan\" value=\"nan\"/></PARAMETERS></ORVAN_VLM_STATE>") },
        { "repeated attributes in slot A", rawBlock ("<ORVAN_VLM_STATE><PARAMETERS/><SLOT_A><PARAMETERS><PARAM id=\"mix\" value=\"nan\" value=\"nan\"/></PARAMETERS></SLOT_A></ORVAN_VLM_STATE>") },
        { "nested too deep", rawBlock ("<ORVAN_VLM_STATE><PARAMETERS>" + velmora::test::nestedElements (20000) + "</PARAMETERS></ORVAN_VLM_STATE>") },
    };

    for (const auto& [name, block] : cases)
    {
        // The time limit turns a parser that never returns into a failure for the named case. The
        // callable holds its own copy of the block, which also avoids capturing a structured
        // binding, not allowed before C++20.
        velmora::test::runWithinTimeLimit (std::chrono::seconds (10), name, [&, b = block]
                                           { processor.setStateInformation (b.getData(), (int) b.getSize()); });
        EXPECT_EQ (save(), before) << name;
        EXPECT_TRUE (processor.getGuardedUndo().canUndo()) << name;
    }
}

TEST_F (ProcessorState, SavingWhatWasLoadedIsStable)
{
    // Seeds of every accepted form, and damaged ones: once a state has been
    // loaded and saved, loading and saving it again gives the same bytes.
    makeEveryPartNonDefault();
    std::vector<juce::MemoryBlock> seeds { save() };
    for (const auto& row : craftedTrees)
        seeds.push_back (blockOf (juce::String ("<ORVAN_VLM_STATE>") + row.parameters + "<SLOT_B>" + row.parameters + "</SLOT_B></ORVAN_VLM_STATE>"));
    seeds.push_back (blockOf ("<PARAMETERS><PARAM id=\"threshB2\" value=\"-33\"/><Controller version=\"1\"><Mapping parameter=\"mix\" cc=\"7\"/></Controller></PARAMETERS>"));
    seeds.push_back (blockOf ("<ORVAN_PLUGIN_STATE linkAllEnabled=\"1\" activeState=\"B\"><currentState><PARAMS><PARAM id=\"ratioB6\" value=\"12\"/></PARAMS></currentState></ORVAN_PLUGIN_STATE>"));
    // Puts several odd inputs into one seed: a version above the limit, a negative preset index, a
    // number too large for a double, PARAMs without a usable id and a foreign child in a slot.
    seeds.push_back (rawBlock ("<ORVAN_VLM_STATE dspVersion=\"9\" tarvShownPreset=\"-7\"><PARAMETERS><PARAM id=\"mix\" value=\" 1e400\"/><PARAM/><PARAM id=\"\"/></PARAMETERS><SLOT_A><ORVAN_VLM_STATE/></SLOT_A></ORVAN_VLM_STATE>"));

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const auto once = velmora::test::savedAfterLoading (seeds[i]);
        // Compares the second save with the first, not with the seed, because the first load may
        // replace unusable values and fill in missing parameters. From then on nothing may change.
        EXPECT_EQ (velmora::test::savedAfterLoading (once), once) << "seed " << i;
    }
}

//==============================================================================
using PresetContextOfProcessor = ProcessorTest;

TEST_F (PresetContextOfProcessor, NamesTheProductAndBindsTheBatchHooks)
{
    auto context = makePresetContext (processor);

    EXPECT_EQ (context.processor, &processor);
    EXPECT_EQ (context.productCode, std::string ("Vlm1"));
    EXPECT_EQ (context.productName, std::string ("Velmora"));
    EXPECT_EQ (context.shownPreset, &processor.shownPreset);
    EXPECT_TRUE (context.excludedParameterIds.empty());
    EXPECT_TRUE (context.folderOverrides.empty());
    // These three hooks are left empty, which an empty std::function reports as false. The two
    // batch hooks must be set, as the test calls them below.
    EXPECT_FALSE (context.skipParameterOnLoad);
    EXPECT_FALSE (context.captureExtras);
    EXPECT_FALSE (context.applyExtras);
    ASSERT_TRUE (context.beginBatch);
    ASSERT_TRUE (context.endBatch);

    // Link-all is on so that an edit to one band would normally be expected to reach the others.
    processor.setLinkAll (true);
    processor.engine.resetRequest.store (false);

    context.beginBatch();
    set (bandParameterId (0, "attack"), 50.0f);
    set (bandParameterId (0, "thresh"), -30.0f);
    context.endBatch();

    // The second band keeps its 10 and -18 although the first was moved to 50 and -30: inside a
    // batch, linking does not spread edits.
    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "attack")), 10.0f);
    EXPECT_FLOAT_EQ (plain (bandParameterId (1, "thresh")), -18.0f);
    EXPECT_TRUE (processor.engine.resetRequest.load());

    // The context moves into its owner with its hooks intact.
    auto moved = std::move (context);
    // Cleared again, so the request seen next comes from the hook in the moved context.
    processor.engine.resetRequest.store (false);
    moved.endBatch();
    EXPECT_TRUE (processor.engine.resetRequest.load());
}

TEST_F (PresetContextOfProcessor, EndingABatchThatNeverBeganStillResetsAndRetakesReferences)
{
    // A complete batch first, so the second end below has no open batch to close. It must still
    // ask for a reset, and the reference must match the -44 threshold.
    processor.beginBatchUpdate();
    set (bandParameterId (2, "thresh"), -44.0f);
    processor.endBatchUpdate();
    processor.engine.resetRequest.store (false);

    processor.endBatchUpdate();

    EXPECT_TRUE (processor.engine.resetRequest.load());
    EXPECT_FLOAT_EQ (processor.getThresholdReference (2), -44.0f);
}
} // namespace
