/*
 * Tests typing, stepping and resetting a parameter's value, from the text rules up to the whole
 * control. The text parser and the number tidying are checked alone from tables; the control
 * itself sits in a small panel and is driven with mouse, wheel and keys under real keyboard focus.
 * The fixture judges an interaction by three things: the events a recorder sees on the output
 * trim, the plain value, and the growth of the undo history. That history is written later than
 * the parameter, so settle() has to run before undo steps are counted.
 */
#include "ui_kit/ParameterValueEntry.h"

#include "support/GuiDriver.h"
#include "support/ParameterRecorder.h"
#include "support/Snapshot.h"

#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using orvan::ui::ParameterValueEntry;
using velmora::test::GuiDriver;
using velmora::test::ParameterRecorder;
using velmora::test::runMessageLoopFor;
using velmora::test::runMessageLoopUntil;

TEST (ParseValueText, AcceptsAndRefuses)
{
    const std::optional<float> none;
    // Each row holds the typed text, the suffix and the result, where an empty optional means
    // refused. The limit is that of float, not double: 1e39 is a valid double but lies above the
    // largest float, about 3.4e38, so it is refused.
    const std::tuple<const char*, const char*, std::optional<float>> cases[] = {
        { " 12 dB ", "dB", 12.0f },
        { "12db", "dB", 12.0f },
        { "-3.5 DB", "dB", -3.5f },
        { "dB", "dB", none },
        { "12 dB dB", "dB", none }, // one suffix only
        { "12 dB", "", none }, // the default converters take no suffix
        { "1e3", "", 1000.0f },
        { "+5", "", 5.0f },
        { "5,", "", none },
        { "5,5", "", none }, // '.' only, whatever the locale
        { "", "", none },
        { "   ", "dB", none },
        { "inf", "", none },
        { "-infinity", "", none },
        { "nan", "", none },
        { "1e39", "", none },
        { "1e-400", "", none }, // range error
        { "3.4e38", "", 3.4e38f },
        { "-3.4028234663852886e38", "", -std::numeric_limits<float>::max() },
        // Decimal numbers only: strtod's other forms are refused.
        { "0x10", "", none },
        { "0x3e8", "Hz", none },
        { "-0X1P3", "", none },
        { "infinity", "", none },
        { "NAN(1)", "", none },
        { ".5", "", 0.5f },
        { "-.5", "", -0.5f },
        { "5.", "", 5.0f },
        { "1E+3", "", 1000.0f },
        { "2.5e-1", "", 0.25f },
        { ".", "", none },
        { "1e", "", none },
        { "e3", "", none },
        { "--5", "", none },
        { "12 5", "", none },
        { "12\xc2\xa0", "", none }, // a non-breaking space is not white space here
        { "440 Hz", "hz", 440.0f },
        { "1.5 kHz", "Hz", none }, // "k" is left over
    };

    for (const auto& [text, suffix, expected] : cases)
    {
        const auto result = orvan::ui::parseValueText (juce::String::fromUTF8 (text), suffix);
        // Compared before the value is read, so a row that is wrongly accepted or refused fails
        // here and its missing value is never dereferenced.
        EXPECT_EQ (result.has_value(), expected.has_value()) << "'" << text << "'";
        if (result.has_value() && expected.has_value())
            EXPECT_FLOAT_EQ (*result, *expected) << "'" << text << "'";
    }
}

TEST (NumericPrefix, TidiesTheLeadingNumber)
{
    // Zeros go only after a decimal point, and the point goes with them when nothing is left
    // behind it: 3.000 becomes 3, but 100 and 10 stay. A negative zero loses its sign, and the
    // text after the first number is kept as it is.
    const std::pair<const char*, const char*> cases[] = {
        { "12.500 dB", "12.5 dB" },
        { "3.000", "3" },
        { "-0.0 %", "0 %" },
        { "-0", "0" },
        { "100 ms", "100 ms" },
        { "0.50:1", "0.5:1" },
        { ".50", ".5" },
        { "", "" },
        { "dB", "dB" },
        { "10", "10" },
        { "-0.50", "-0.5" },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (orvan::ui::numericPrefix (in), out) << in;
}

//==============================================================================
struct EntryPanel : juce::Component
{
    // The second button exists to give the focus somewhere to go: clicking it takes the focus from
    // the entry, which several tests use to leave the field.
    EntryPanel (juce::RangedAudioParameter& p, tarvel::GuardedUndo* undo)
        : entry (p, "Output", juce::String::fromUTF8 ("OUTPUT — Trims the output."), undo)
    {
        setSize (260, 60);
        addAndMakeVisible (entry);
        entry.setBounds (0, 0, 120, 44);
        other.setWantsKeyboardFocus (true);
        addAndMakeVisible (other);
        other.setBounds (160, 0, 80, 30);
    }

    ParameterValueEntry entry;
    juce::TextButton other { "Other" };
};

// Holds the control in a panel with everything needed to judge it. Tests compare against
// stepsBefore and an empty recorder, so a change made only as preparation has to reset both, as
// setTrim() does.
class ParameterValueEntryRealFocus : public ::testing::Test
{
protected:
    // The driver is made here because it needs the finished panel. Settling first lets start-up
    // writes reach the undo history before the baseline is taken.
    ParameterValueEntryRealFocus()
    {
        driver = std::make_unique<GuiDriver> (panel);
        settle();
        recorder.clear();
        stepsBefore = undoSteps();
    }

    float plain() const { return trim.convertFrom0to1 (trim.getValue()); }
    // An unnamed transaction counts as well; it appears with an empty description.
    int undoSteps() const { return processor.parameters.undoManager->getUndoDescriptions().size(); }

    /** Lets the parameter state write its values into the tree, and so the undo history. */
    void settle() { runMessageLoopFor (700); }

    juce::Point<float> onEntry() { return driver->at (entry, { 60.0f, 30.0f }); }

    // The assertions here leave only this helper when they fail, not the calling test. They make
    // sure the text goes to the field and not to whatever else holds the focus.
    void openAndType (const juce::String& text)
    {
        driver->click (onEntry());
        driver->wait (1000); // keep later clicks from counting as double clicks
        ASSERT_TRUE (entry.isEditing());
        ASSERT_TRUE (entry.getTypingField().hasKeyboardFocus (false));
        driver->type (text);
    }

    // Changes the parameter past the entry, then waits and takes a new baseline, so this change is
    // not counted as the entry's work.
    void setTrim (float v)
    {
        trim.setValueNotifyingHost (trim.convertTo0to1 (v));
        settle();
        recorder.clear();
        stepsBefore = undoSteps();
    }

    // The whole event list of one commit. Comparing against it also rules out a second set or
    // events in another order.
    const std::vector<ParameterRecorder::Event> oneGesture { ParameterRecorder::begin, ParameterRecorder::set, ParameterRecorder::end };

    // The members depend on the ones above them, and destruction runs backwards: the driver goes
    // before the panel, the panel before the recorder, and all of them before the processor that
    // owns the trim.
    VelmoraAudioProcessor processor;
    juce::RangedAudioParameter& trim = *processor.parameters.getParameter ("outputTrim"); // -24 .. 24 dB, 0.1 steps
    ParameterRecorder recorder { trim };
    EntryPanel panel { trim, &processor.getGuardedUndo() };
    ParameterValueEntry& entry = panel.entry;
    std::unique_ptr<GuiDriver> driver;
    int stepsBefore = 0;
};

TEST_F (ParameterValueEntryRealFocus, ShowsTheParameterValue)
{
    EXPECT_EQ (entry.getName(), "Output");
    EXPECT_EQ (entry.getTitle(), "Output");
    EXPECT_EQ (entry.getTypingField().getName(), "Output exact value");
    EXPECT_FLOAT_EQ (entry.getShownValue(), 0.0f);

    // The host's way of setting a value. The check follows without running the message loop, so
    // the shown value has to be up to date at once.
    trim.setValueNotifyingHost (trim.convertTo0to1 (-6.5f));
    EXPECT_FLOAT_EQ (entry.getShownValue(), -6.5f);
}

TEST_F (ParameterValueEntryRealFocus, ReturnCommitsOneUndoableGesture)
{
    openAndType ("3.5");
    EXPECT_EQ (entry.getTypingField().getText(), "3.5"); // the shown text was selected and replaced
    EXPECT_TRUE (driver->key (juce::KeyPress::returnKey));

    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (entry.getTypingField().isVisible());
    EXPECT_FLOAT_EQ (plain(), 3.5f);
    EXPECT_EQ (recorder.events, oneGesture);

    settle();
    // The tree is written after the gesture, so the step is there only once settle() has run. The
    // undo below then takes the value from 3.5 back to 0.
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
    EXPECT_EQ (processor.parameters.undoManager->getUndoDescription(), ""); // unnamed

    ASSERT_TRUE (processor.getGuardedUndo().undo());
    runMessageLoopFor (50);
    EXPECT_FLOAT_EQ (plain(), 0.0f);
}

TEST_F (ParameterValueEntryRealFocus, RefusalKeepsTheTextShowsTheMessageAndClearsOnTyping)
{
    // One 0.1 step above the range end. A typed value out of range is refused, not clamped to 24,
    // so no event may reach the parameter.
    openAndType ("24.1");
    driver->key (juce::KeyPress::returnKey);

    EXPECT_TRUE (entry.isEditing());
    EXPECT_TRUE (entry.hasError());
    EXPECT_EQ (entry.getTypingField().getText(), "24.1");
    EXPECT_EQ (entry.getTypingField().getTooltip(), "Invalid value. Enter -24.0 to 24.0");
    EXPECT_EQ (entry.getDescription(), "Invalid value. Enter -24.0 to 24.0");
    EXPECT_TRUE (recorder.events.empty());

    // Writes a picture for looking at; no check depends on its pixels.
    auto picture = velmora::test::makeCanvas (120, 44, juce::Colours::black);
    {
        juce::Graphics g (picture);
        g.drawImageAt (entry.createComponentSnapshot (entry.getLocalBounds(), true), 0, 0);
    }
    velmora::test::writePng (picture, "value_entry_error");

    // Any change to the text clears the mark and the message at once.
    driver->key (juce::KeyPress::backspaceKey);
    EXPECT_FALSE (entry.hasError());
    EXPECT_TRUE (entry.getDescription().isEmpty());
    EXPECT_EQ (entry.getTypingField().getTooltip(), entry.getTooltip());

    // The range end itself is accepted.
    entry.getTypingField().setText ("24", false);
    driver->key (juce::KeyPress::returnKey);
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FLOAT_EQ (plain(), 24.0f);
    EXPECT_EQ (recorder.events, oneGesture);
}

TEST_F (ParameterValueEntryRealFocus, RefusedTextIsDroppedWhenTheFocusLeaves)
{
    openAndType ("loud");
    driver->key (juce::KeyPress::returnKey);
    ASSERT_TRUE (entry.hasError());

    // After a refusal, leaving the field closes it and gives up the text, so the control can't
    // stay stuck in its error state. Valid text is committed by the same click, as the next test
    // shows.
    driver->click (driver->at (panel.other, { 40.0f, 15.0f }));
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FALSE (entry.hasError());
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_TRUE (recorder.events.empty());
    settle();
    EXPECT_EQ (undoSteps(), stepsBefore);
}

TEST_F (ParameterValueEntryRealFocus, FocusLossCommits)
{
    openAndType ("-7");
    // Same click as in the test above, but the text is valid, so leaving the field counts as a
    // commit, with one gesture and one undo step.
    driver->click (driver->at (panel.other, { 40.0f, 15.0f }));

    EXPECT_FALSE (entry.isEditing());
    EXPECT_FLOAT_EQ (plain(), -7.0f);
    EXPECT_EQ (recorder.events, oneGesture);
    settle();
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
}

TEST_F (ParameterValueEntryRealFocus, EscapeCancelsAndUnchangedTextCommitsNothing)
{
    openAndType ("5");
    EXPECT_TRUE (driver->key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FLOAT_EQ (plain(), 0.0f);

    // The shown text again, then a text that snaps to the shown value.
    for (const auto* text : { "0.0", "0.04" })
    {
        driver->click (onEntry());
        driver->wait (1000);
        ASSERT_TRUE (entry.isEditing());
        // 0.04 snaps to 0.0 on the 0.1 grid. The comparison has to use the snapped value, or this
        // text would leave an undo step that changes nothing.
        entry.getTypingField().setText (text, false);
        driver->key (juce::KeyPress::returnKey);
        EXPECT_FALSE (entry.isEditing()) << text;
    }

    EXPECT_TRUE (recorder.events.empty());
    settle();
    EXPECT_EQ (undoSteps(), stepsBefore);

    // Escape while not editing is left to the parent.
    ASSERT_TRUE (driver->focus (entry));
    // Called directly to read the return value: false tells JUCE that the key was not used, so it
    // goes on to the parent.
    EXPECT_FALSE (entry.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (ParameterValueEntryRealFocus, ResetClickAndItsModifiers)
{
    // Moves the trim off its default, so that the reset has something to change.
    setTrim (8.0f);

    // The held keys stay down until the empty set is passed, so they are released right after the
    // click and can't affect later input.
    driver->holdKeys (juce::ModifierKeys::ctrlModifier);
    driver->click (onEntry());
    driver->holdKeys ({});
    driver->wait (1000);
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_EQ (recorder.events, oneGesture);
    settle();
    EXPECT_EQ (undoSteps(), stepsBefore + 1);

    // At the default already: no transaction, no gesture.
    recorder.clear();
    driver->holdKeys (juce::ModifierKeys::ctrlModifier);
    driver->click (onEntry());
    driver->holdKeys ({});
    driver->wait (1000);
    EXPECT_TRUE (recorder.events.empty());
    settle();
    // Still one step above the baseline from setTrim(): the first reset made it, and the second
    // one adds nothing.
    EXPECT_EQ (undoSteps(), stepsBefore + 1);

    // Ctrl with Shift opens the field; a right-click does nothing.
    driver->holdKeys (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    driver->click (onEntry());
    driver->holdKeys ({});
    driver->wait (1000);
    EXPECT_TRUE (entry.isEditing());
    // Closes the field again, so that the right-click below starts from a closed control and an
    // open field afterwards could only be its doing.
    entry.cancelEditing();

    driver->click (onEntry(), juce::ModifierKeys::rightButtonModifier);
    driver->wait (1000);
    EXPECT_FALSE (entry.isEditing());
}

TEST_F (ParameterValueEntryRealFocus, WheelBurstIsOneGestureAndOneAdjustValueStep)
{
    const auto point = onEntry();
    driver->move (point);

    for (int i = 0; i < 4; ++i)
    {
        // The pauses of 80 ms are shorter than the idle time after which a gesture ends, so the
        // four turns belong together.
        if (i > 0)
            runMessageLoopFor (80);
        driver->wheel (point, 0.14f);
    }

    // Each wheel turn counts as one step of 5 % of the 48 dB travel: 4 * 2.4 = 9.6 dB.
    EXPECT_NEAR (plain(), 4 * 0.05f * 48.0f, 1.0e-3f);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return recorder.count (ParameterRecorder::end) == 1; },
                                      3000));
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::set), 4);

    settle();
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
    EXPECT_EQ (processor.parameters.undoManager->getUndoDescription(), "Adjust value");

    // No steps while editing or with a button held.
    recorder.clear();
    driver->click (point);
    driver->wait (1000);
    ASSERT_TRUE (entry.isEditing());
    driver->wheel (point, 0.14f);
    entry.cancelEditing();
    // A press and release on the entry may count as a click and open the field, so editing is
    // cancelled afterwards. The wheel turn in between must not set a value.
    driver->press (point);
    driver->wheel (point, 0.14f);
    driver->release (point);
    entry.cancelEditing();
    EXPECT_EQ (recorder.count (ParameterRecorder::set), 0);
}

TEST_F (ParameterValueEntryRealFocus, NewFeelEndsTheStepGestureAndSetsTheGrid)
{
    ASSERT_TRUE (driver->focus (entry));
    // One step up from 0 gives 2.4 dB and leaves the gesture open, as no idle time has passed.
    driver->key (juce::KeyPress::upKey);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 0);

    orvan::ui::FeelSettings wholeDecibels;
    wholeDecibels.stepMode = orvan::ui::FeelSettings::absoluteSteps;
    wholeDecibels.step = 1.0;
    // The new step size must not continue a gesture begun with the old one, so the end is sent
    // inside this call. The next step opens a second gesture.
    entry.setStyle (wholeDecibels);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);

    driver->key (juce::KeyPress::upKey); // from 2.4 to the next whole dB
    EXPECT_NEAR (plain(), 3.0f, 1.0e-3f);
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 2);
}

TEST_F (ParameterValueEntryRealFocus, KeysOpenStepAndPassOn)
{
    ASSERT_TRUE (driver->focus (entry));

    // Two steps up reach 4.8 dB; the fine step takes off 0.48 and leaves 4.32. Ctrl with an arrow
    // key is passed on and leaves the value alone.
    EXPECT_TRUE (driver->key (juce::KeyPress::upKey));
    EXPECT_TRUE (driver->key (juce::KeyPress::upKey));
    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (driver->key (juce::KeyPress::downKey)); // fine: 1 %
    driver->holdKeys (juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (driver->key (juce::KeyPress::upKey)); // not used
    driver->holdKeys ({});
    EXPECT_NEAR (plain(), 4.3f, 1.0e-3f); // 4.32 on the 0.1 grid

    // Ends the gesture now and not after the idle time. The three steps share one begin and one
    // end.
    entry.endGestureAndRepaint();
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);

    driver->holdKeys (juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (driver->key (juce::KeyPress::returnKey)); // Return opens with any modifiers
    driver->holdKeys ({});
    EXPECT_TRUE (entry.isEditing());
}

TEST_F (ParameterValueEntryRealFocus, VetoAndHooks)
{
    int starts = 0;
    bool allowed = false;
    entry.onInteractionStart = [&]
    { ++starts; };
    // Reads the flag by reference, so the test can switch the permission between two inputs.
    entry.canInteract = [&]
    { return allowed; };

    driver->click (onEntry());
    driver->wait (1000);
    driver->wheel (onEntry(), 0.14f);
    EXPECT_FALSE (entry.isEditing());
    EXPECT_TRUE (recorder.events.empty());

    allowed = true;
    openAndType ("2");
    // Asks for at least one call and leaves the exact number open.
    EXPECT_GE (starts, 1);

    // A commit the owner refuses keeps the field open, and so does a focus loss then.
    allowed = false;
    // The text is valid and only the owner says no. Unlike text refused as invalid, it isn't
    // dropped when the focus leaves: the field stays open with it, and nothing reaches the
    // parameter.
    driver->key (juce::KeyPress::returnKey);
    EXPECT_TRUE (entry.isEditing());
    driver->click (driver->at (panel.other, { 40.0f, 15.0f }));
    EXPECT_TRUE (entry.isEditing());
    EXPECT_TRUE (recorder.events.empty());
}

TEST_F (ParameterValueEntryRealFocus, DisablingClosesTheField)
{
    openAndType ("9");
    // Disabling acts like a cancel, not like a loss of focus: the 9 is valid but must not be
    // committed.
    entry.setEnabled (false);
    EXPECT_FALSE (entry.isEditing());
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_TRUE (recorder.events.empty());
}

TEST_F (ParameterValueEntryRealFocus, ConvertersAndScale)
{
    // The two converters belong together: the first writes the shown value and the limits in the
    // error message, the second reads typed text. The parser takes the suffix as optional, so 99
    // below parses and is refused for its range.
    entry.setConverters ([] (float v)
                         { return juce::String (v, 1) + " dB"; },
                         [] (const juce::String& t)
                         { return orvan::ui::parseValueText (t, "dB"); });
    openAndType ("-3 dB");
    driver->key (juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (plain(), -3.0f);

    openAndType ("99");
    driver->key (juce::KeyPress::returnKey);
    EXPECT_EQ (entry.getDescription(), "Invalid value. Enter -24.0 dB to 24.0 dB");
    entry.cancelEditing();

    // The scale is held within 0.75 to 2.5, and the font follows the limited value: 14 * 2.5 = 35
    // and 14 * 0.75 = 10.5.
    entry.setScale (3.0f);
    EXPECT_FLOAT_EQ (entry.getScale(), 2.5f);
    EXPECT_FLOAT_EQ (entry.getTypingField().getFont().getHeight(), 35.0f);
    entry.setScale (0.5f);
    EXPECT_FLOAT_EQ (entry.getScale(), 0.75f);
    EXPECT_FLOAT_EQ (entry.getTypingField().getFont().getHeight(), 10.5f);
}

/** The carets under a component: JUCE's caret blinks on a timer that never
    stops once it has a position, whether its field shows or not. */
int countCarets (juce::Component& c)
{
    // Goes down the whole tree, because a text editor keeps its caret on an inner component and
    // not as a direct child.
    auto n = dynamic_cast<juce::CaretComponent*> (&c) != nullptr ? 1 : 0;
    for (auto* child : c.getChildren())
        n += countCarets (*child);
    return n;
}

TEST_F (ParameterValueEntryRealFocus, OnlyAnOpenFieldHasABlinkingCaret)
{
    auto& field = entry.getTypingField();
    EXPECT_EQ (countCarets (field), 0);

    // Laying out and rescaling a closed field gives it no caret either.
    entry.setScale (1.5f);
    entry.setBounds (0, 0, 130, 44);
    runMessageLoopFor (50);
    EXPECT_EQ (countCarets (field), 0);

    // Every way of closing takes the caret away again: Return, Escape, the focus leaving, disabling.
    const std::function<void()> closers[] {
        [&]
        { driver->key (juce::KeyPress::returnKey); },
        [&]
        { driver->key (juce::KeyPress::escapeKey); },
        [&]
        { driver->click (driver->at (panel.other, { 40.0f, 15.0f })); },
        [&]
        { entry.setEnabled (false); },
    };
    // The first pass commits the 2, so later passes type a value the trim already has; only the
    // closing and the caret are checked here.
    for (size_t i = 0; i < std::size (closers); ++i)
    {
        openAndType ("2");
        EXPECT_EQ (countCarets (field), 1) << i;
        closers[i]();
        EXPECT_FALSE (entry.isEditing()) << i;
        EXPECT_EQ (countCarets (field), 0) << i;
        // Needed after the closer that disables the entry, as a disabled one can't be opened
        // again. After the others it changes nothing.
        entry.setEnabled (true);
    }
}

TEST_F (ParameterValueEntryRealFocus, DestroyingWhileEditingCommitsNothing)
{
    // A second entry on the same trim, placed below the first one, so that it can be destroyed
    // while the fixture's own entry lives on.
    auto owned = std::make_unique<ParameterValueEntry> (trim, "Gain", "", &processor.getGuardedUndo());
    panel.addAndMakeVisible (*owned);
    owned->setBounds (0, 46, 120, 14);
    owned->showsName = false;
    owned->beginEditing();
    ASSERT_TRUE (owned->isEditing());
    owned->getTypingField().setText ("11", false);
    // Destroying the control takes the focus from its open field, and that must not be taken for
    // the focus loss that commits. The message loop then runs so that late callbacks would show up
    // too.
    owned.reset();
    runMessageLoopFor (50);
    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_TRUE (recorder.events.empty());
}

TEST_F (ParameterValueEntryRealFocus, PicturesOfTheStates)
{
    // Paints the entry over a dark canvas, so parts it leaves transparent get a known ground in
    // every state.
    auto shot = [&]
    {
        auto canvas = velmora::test::makeCanvas (entry.getWidth(), entry.getHeight(), juce::Colour (0xff050608));
        juce::Graphics g (canvas);
        g.drawImageAt (entry.createComponentSnapshot (entry.getLocalBounds(), true), 0, 0);
        return canvas;
    };

    const auto idle = shot();
    ASSERT_TRUE (driver->focus (entry));
    const auto focused = shot();
    entry.beginEditing();
    driver->type ("12");
    const auto editing = shot();
    driver->key (juce::KeyPress::returnKey);
    entry.showsName = false;
    entry.drawsBackground = false;
    // The two flags are set directly on the entry, so the new layout is asked for here by hand.
    entry.resized();
    const auto bare = shot();
    entry.setEnabled (false);
    const auto disabled = shot();

    // Focus outline in the accent colour; the idle outline is a faint text colour.
    const auto accent = entry.style.accent;
    // Counts pixels near the accent colour, with some tolerance for soft edges. The idle picture
    // must have none, so the ones found in the focused picture come from the focus.
    auto accentPixels = [&] (const juce::Image& image)
    { return velmora::test::countPixels (image, image.getBounds(), [accent] (juce::Colour c)
                                         { return velmora::test::closeTo (c, accent, 40); }); };
    EXPECT_EQ (accentPixels (idle), 0);
    EXPECT_GT (accentPixels (focused), 40);

    // Five pictures of 44 pixels below each other make a strip 220 pixels high. It is written for
    // looking at and not checked.
    juce::Image strip (juce::Image::ARGB, 120, 44 * 5, true);
    juce::Graphics g (strip);
    int y = 0;
    for (const auto* image : { &idle, &focused, &editing, &bare, &disabled })
    {
        g.drawImageAt (*image, 0, y);
        y += 44;
    }
    velmora::test::writePng (strip, "value_entry_states");
}
} // namespace

namespace
{
/** The box of a component's pixels inside area that are nearly the text colour. */
juce::Rectangle<int> textBox (const juce::Image& image, juce::Rectangle<int> area, juce::Colour text)
{
    // Stays empty when no pixel matches, which the caller tests for. The first match replaces the
    // box, since a union with the empty one at 0, 0 would stretch it to that corner.
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (velmora::test::closeTo (image.getPixelAt (x, y), text, 60))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                box = any ? box.getUnion (pixel) : pixel;
                any = true;
            }
    return box;
}
} // namespace

// Opening the field must not make the number jump. The text is measured as a box of pixels in a
// closed and an open picture, with and without the name and at four scales, and the boxes must
// agree exactly.
TEST_F (ParameterValueEntryRealFocus, TypingStartsWhereTheShownTextStood)
{
    setTrim (-12.5f);

    for (const bool named : { true, false })
        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            SCOPED_TRACE ((named ? "named, scale " : "unnamed, scale ") + juce::String (scale));
            entry.showsName = named;
            entry.setScale (scale);
            entry.setSize (juce::roundToInt (120 * scale), juce::roundToInt (44 * scale));

            auto& field = entry.getTypingField();
            // Both pictures are searched within the bounds the closed field already has, so text
            // outside them, such as the name, doesn't widen the box.
            const auto area = field.getBounds();
            const auto shown = textBox (entry.createComponentSnapshot (entry.getLocalBounds()), area, entry.style.text);
            ASSERT_FALSE (shown.isEmpty());

            entry.beginEditing();
            ASSERT_TRUE (entry.isEditing());
            // Opening selects the text and shows a caret. The caret could be counted as text and
            // the selection could change the text's colour, so both are removed before measuring.
            field.setCaretVisible (false);
            field.setHighlightedRegion ({});
            const auto typing = textBox (entry.createComponentSnapshot (entry.getLocalBounds()), area, entry.style.text);
            // Closes the field without a commit, so the next round again starts from the shown
            // text of -12.5.
            entry.cancelEditing();

            EXPECT_EQ (typing.getY(), shown.getY());
            EXPECT_EQ (typing.getBottom(), shown.getBottom());
            EXPECT_EQ (typing.getX(), shown.getX());
            EXPECT_EQ (typing.getWidth(), shown.getWidth());
        }
}
