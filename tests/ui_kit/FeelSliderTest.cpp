/*
 * Drives a real slider with synthetic mouse, wheel and key events and checks the resulting value
 * of one plugin parameter, the host gestures around it and its undo steps. The fixture binds the
 * parameter to a slider inside a panel; input goes in through the driver, the attachment carries
 * it to the parameter, and the recorder logs the begin, set and end events that come out. Tests
 * clear the recorder after preparing a value, so that the log holds just the edit under test. Much
 * of the slider's work is timed or posted, so tests run the message loop before reading results.
 * The later tests delete, hide or detach a slider in the middle of an edit.
 */
#include "ui_kit/FeelSlider.h"

#include "support/GuiDriver.h"
#include "support/ParameterRecorder.h"

#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/ControllerLink.h"

#include <gtest/gtest.h>

namespace
{
using orvan::ui::FeelSlider;
using velmora::test::GuiDriver;
using velmora::test::ParameterRecorder;
using velmora::test::runMessageLoopFor;
using velmora::test::runMessageLoopUntil;

/** Stands in for the editor: learns controllers and holds the slider. */
struct Panel : juce::Component, orvan::ui::ControllerContext
{
    Panel()
    {
        setSize (300, 60);
        addAndMakeVisible (slider);
        // The track is at most 240 px for a 48 dB range, so one pixel is worth at least 0.2 dB and
        // a 10 px drag moves the value by about 2 dB or more.
        slider.setBounds (0, 10, 240, 40);
    }

    // Records the id instead of starting a real learn, so a test can tell which parameter the menu
    // asked for and how often.
    void learnController (const juce::String& id) override { learned.add (id); }

    FeelSlider slider;
    juce::StringArray learned;
};

class FeelSliderRealFocus : public ::testing::Test
{
protected:
    // The slider gets its style and reset value before the attachment binds it. The driver comes
    // after that, because it works on the finished panel.
    FeelSliderRealFocus()
    {
        panel.slider.setSliderStyle (juce::Slider::LinearHorizontal);
        panel.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // This value is the target of the double-click, the reset click and the menu's reset item
        // alike.
        panel.slider.setDoubleClickReturnValue (true, 0.0);
        panel.slider.setWantsKeyboardFocus (true);
        orvan::ui::setControllerParameter (panel.slider, "outputTrim");
        attachment = std::make_unique<orvan::ui::FeelSliderAttachment> (trim, panel.slider, processor.parameters.undoManager);
        driver = std::make_unique<GuiDriver> (panel);
        runMessageLoopFor (600); // the parameter state settles its tree before the test counts undo steps
    }

    // Tears down from the outside in: an open menu first, then the driver while its panel still
    // exists, then the attachment while both the slider and the parameter it joins are alive.
    ~FeelSliderRealFocus() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        driver.reset();
        attachment.reset();
    }

    // The parameter stores a normalised 0 to 1, so this converts back to dB: with -24 to 24 spread
    // evenly, 0.5 reads as 0 dB and 0.75 as 12 dB.
    float plain() const { return trim.convertFrom0to1 (trim.getValue()); }

    /** A point on the slider's track at a value. */
    juce::Point<float> atValue (double v)
    {
        // The slider is 40 px high, so y = 20 is its middle line. The x depends on the slider's
        // current size and style.
        return driver->at (panel.slider, { (float) panel.slider.getPositionOfValue (v), 20.0f });
    }

    int undoSteps() const { return processor.parameters.undoManager->getUndoDescriptions().size(); }

    /** Waits until the parameter state has written its changes into the undo history. */
    bool waitForUndoSteps (int count)
    {
        // Reaching the count once is not enough: the comma expression runs the loop for another
        // 300 ms and compares again, so a surplus step that arrives late still fails. If the first
        // wait times out, the second part is skipped and the result is false.
        return runMessageLoopUntil ([&]
                                    { return undoSteps() == count; },
                                    2000)
               && (runMessageLoopFor (300), undoSteps() == count);
    }

    // Declaration order matters here. The parameter reference and the recorder need the processor,
    // and the attachment needs both parameter and panel; destruction runs in reverse, so users go
    // before what they use.
    VelmoraAudioProcessor processor;
    juce::RangedAudioParameter& trim = *processor.parameters.getParameter ("outputTrim"); // -24 .. 24 dB
    ParameterRecorder recorder { trim };
    Panel panel;
    std::unique_ptr<orvan::ui::FeelSliderAttachment> attachment;
    std::unique_ptr<GuiDriver> driver;
};

/** Deletes a slider when a drag (and so a host gesture) starts on it, as a
    host may from inside beginChangeGesture. */
struct DeleteOnDragStart : juce::Slider::Listener
{
    // Holds a reference to the caller's owning pointer, not to the slider, so that resetting it
    // really destroys the slider and the test can see it become null.
    explicit DeleteOnDragStart (std::unique_ptr<FeelSlider>& o) : owner (o) {}
    // Counts value callbacks. A slider that went on with its edit after being deleted would show
    // up here as a count above zero.
    void sliderValueChanged (juce::Slider*) override { ++changes; }
    // Runs inside the slider's own listener call, so the slider is gone by the time control
    // returns to its code.
    void sliderDragStarted (juce::Slider*) override { owner.reset(); }

    std::unique_ptr<FeelSlider>& owner;
    int changes = 0;
};

// Uses ordinary drags as the yardstick: it measures what 10 px and 25 px do at full speed, then
// expects fine drags of matching effect to land on the same values.
TEST_F (FeelSliderRealFocus, FineDragMovesATenthAsFarWithoutAJump)
{
    const auto start = atValue (0.0);

    // Starts from 0 dB, drags, and puts the value back to 0 after reading it, so runs don't add
    // up. The wait keeps the next press from pairing with this one as a double-click, which would
    // reset the slider.
    auto normalDrag = [&] (float pixels)
    {
        trim.setValueNotifyingHost (trim.convertTo0to1 (0.0f));
        driver->dragFromTo (start, start + juce::Point<float> (pixels, 0.0f));
        driver->wait (1000);
        const auto v = plain();
        trim.setValueNotifyingHost (trim.convertTo0to1 (0.0f));
        return v;
    };

    const auto ten = normalDrag (10.0f);
    const auto twentyFive = normalDrag (25.0f);
    // Guards the comparisons below: if the drags moved nothing, both yardsticks would be 0 and a
    // fine drag that did nothing would pass too.
    ASSERT_GT (ten, 1.0f);
    recorder.clear();

    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    // 100 px at a tenth of the speed should equal the 10 px yardstick.
    driver->dragFromTo (start, start + juce::Point<float> (100.0f, 0.0f), 20);
    EXPECT_NEAR (plain(), ten, 0.11f);
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
    driver->wait (1000);

    // Letting go of Shift mid-drag continues from where the value is.
    trim.setValueNotifyingHost (trim.convertTo0to1 (0.0f));
    // Shift is still held from the first half, so this drag begins in fine mode.
    driver->press (start);
    for (int i = 1; i <= 10; ++i)
        driver->drag (start + juce::Point<float> (5.0f * (float) i, 0.0f)); // 50 px fine: 5 px
    const auto atRelease = plain();
    driver->holdKeys ({});
    // The pointer stays at 50 px while the mode changes. A slider that measured from the press
    // point would now jump from 5 px worth of travel to 50.
    driver->drag (start + juce::Point<float> (50.0f, 0.0f)); // no movement since the last event
    EXPECT_FLOAT_EQ (plain(), atRelease);
    driver->drag (start + juce::Point<float> (60.0f, 0.0f));
    driver->drag (start + juce::Point<float> (70.0f, 0.0f)); // 20 px at full speed
    driver->release (start + juce::Point<float> (70.0f, 0.0f));
    // The fine part counts as 5 px and the rest as 20 px, which together match the 25 px
    // yardstick.
    EXPECT_NEAR (plain(), twentyFive, 0.11f);
}

TEST_F (FeelSliderRealFocus, ResetClickNeedsExactlyTheResetModifier)
{
    trim.setValueNotifyingHost (trim.convertTo0to1 (6.0f));
    runMessageLoopFor (700); // into the parameter tree, so undo has a value to return to
    recorder.clear();
    // Taken after the wait, so the step to 6 dB is not mistaken for one made by the reset.
    const auto before = undoSteps();

    // Ctrl with Shift is an ordinary press: it starts JUCE's drag (Ctrl puts
    // that in velocity mode, so a click alone moves nothing) and resets nothing.
    const auto point = atValue (12.0);
    driver->holdKeys (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    driver->click (point);
    EXPECT_FLOAT_EQ (plain(), 6.0f);
    // A begin and an end without a set show that the press did open a drag, but no value was sent.
    EXPECT_EQ (recorder.events, (std::vector<ParameterRecorder::Event> { ParameterRecorder::begin, ParameterRecorder::end }));
    driver->wait (1000);

    recorder.clear();
    driver->holdKeys (juce::ModifierKeys::ctrlModifier);
    driver->press (point);
    // The button is still down from the reset, so a drag begun by that press would pull the value
    // away from 0 over these 40 px.
    driver->drag (point + juce::Point<float> (40.0f, 0.0f)); // the reset press starts no drag
    driver->release (point + juce::Point<float> (40.0f, 0.0f));
    driver->holdKeys ({});

    EXPECT_FLOAT_EQ (plain(), 0.0f);
    // The order is checked as well as the content: the one value change has to lie inside the
    // gesture.
    EXPECT_EQ (recorder.events, (std::vector<ParameterRecorder::Event> { ParameterRecorder::begin, ParameterRecorder::set, ParameterRecorder::end }));
    EXPECT_TRUE (waitForUndoSteps (before + 1));

    processor.getGuardedUndo().undo();
    runMessageLoopFor (50);
    EXPECT_FLOAT_EQ (plain(), 6.0f);
}

TEST_F (FeelSliderRealFocus, DoubleClickReturnsToTheDefaultInOneGesture)
{
    trim.setValueNotifyingHost (trim.convertTo0to1 (6.0f));
    int starts = 0;
    panel.slider.onInteractionStart = [&]
    { ++starts; };
    recorder.clear();

    // Clicking where the thumb already stands keeps the two presses from moving the value
    // themselves, so a result of 0 has to come from the double-click.
    const auto point = atValue (6.0);
    driver->click (point);
    driver->click (point);

    EXPECT_FLOAT_EQ (plain(), 0.0f);
    // An ordinary press opens a gesture of its own, so this checks that begins and ends pair up
    // and not that there is a single begin.
    EXPECT_TRUE (recorder.gesturesAreBalanced());
    EXPECT_EQ (starts, 3); // two presses and the double-click, each once
}

TEST_F (FeelSliderRealFocus, WheelBurstIsOneGestureAndOneUndoStep)
{
    const auto point = atValue (0.0);
    driver->move (point);
    const auto before = undoSteps();

    for (int i = 0; i < 5; ++i)
    {
        // 60 ms between notches is well inside the burst's waiting time, so the gesture stays open
        // across all five.
        if (i > 0)
            runMessageLoopFor (60);
        driver->wheel (point, 0.14f); // one notch each
    }
    const auto lastNotch = juce::Time::getMillisecondCounterHiRes();

    EXPECT_TRUE (panel.slider.isWheelBurstOpen());
    // Each notch is 5 % of the 48 dB range, or 2.4 dB, so five give 12 dB.
    EXPECT_NEAR (plain(), 5 * 0.05f * 48.0f, 0.01f);
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    EXPECT_EQ (recorder.count (ParameterRecorder::set), 5);
    EXPECT_EQ (recorder.count (ParameterRecorder::end), 0);

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return recorder.count (ParameterRecorder::end) == 1; },
                                      3000));
    // The burst has to outlast the last notch by about 0.4 s. The bound sits slightly lower to
    // allow for timer inaccuracy.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - lastNotch, 390.0);
    EXPECT_FALSE (panel.slider.isWheelBurstOpen());
    EXPECT_TRUE (waitForUndoSteps (before + 1));

    // A smooth event too small for a step opens no burst.
    driver->wheel (point, 0.01f, true);
    runMessageLoopFor (50);
    EXPECT_FALSE (panel.slider.isWheelBurstOpen());
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);

    // One undo takes back the full 12 dB, not just the last notch.
    processor.getGuardedUndo().undo();
    runMessageLoopFor (50);
    EXPECT_FLOAT_EQ (plain(), 0.0f);
}

TEST_F (FeelSliderRealFocus, ArrowKeysStepInOneBurstAndShiftIsFine)
{
    // Key presses go to the focused component, so without focus the rest of the test would say
    // nothing about the slider.
    ASSERT_TRUE (driver->focus (panel.slider));

    EXPECT_TRUE (driver->key (juce::KeyPress::upKey));
    EXPECT_TRUE (driver->key (juce::KeyPress::rightKey));
    EXPECT_TRUE (driver->key (juce::KeyPress::downKey));
    // Up and right add 2.4 dB each and down takes 2.4 off: 2.4 + 2.4 - 2.4 = 2.4.
    EXPECT_NEAR (plain(), 2.4f, 0.01f);

    driver->holdKeys (juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (driver->key (juce::KeyPress::leftKey)); // fine: 1 % of 48 dB
    driver->holdKeys ({});
    // The fine step is 0.48 dB, and 2.4 - 0.48 = 1.92, which is expected to arrive rounded to 1.9.
    EXPECT_NEAR (plain(), 1.9f, 0.01f);

    driver->holdKeys (juce::ModifierKeys::altModifier);
    driver->key (juce::KeyPress::upKey); // not a kit step
    driver->holdKeys ({});
    EXPECT_NEAR (plain(), 1.9f, 0.01f);

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return recorder.count (ParameterRecorder::end) == 1; },
                                      3000));
    EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
    // Three full steps and one fine step make four sets; the Alt key press adds none.
    EXPECT_EQ (recorder.count (ParameterRecorder::set), 4);
}

TEST_F (FeelSliderRealFocus, DragSnapsToTheGridAndTheDetentButNotWhenFine)
{
    orvan::ui::FeelSettings feel;
    // Grid points lie at multiples of 6 dB and catch within 1.5 dB, while the detent at 0 reaches
    // further, to 2 dB. The gap between the two tolerances lets the test tell them apart.
    feel.snapInterval = 6.0;
    feel.snapTolerance = 1.5;
    feel.detentValue = 0.0;
    feel.detentTolerance = 2.0;
    panel.slider.feel = feel;

    driver->dragFromTo (atValue (0.0), atValue (6.8));
    // 6.8 is 0.8 from the grid point at 6, inside the 1.5 tolerance.
    EXPECT_FLOAT_EQ (plain(), 6.0f);
    driver->wait (1000);
    driver->dragFromTo (atValue (6.0), atValue (1.7));
    // 1.7 is outside the grid's 1.5 but inside the detent's 2.0, so the grid alone would have left
    // it unsnapped.
    EXPECT_FLOAT_EQ (plain(), 0.0f); // the detent
    driver->wait (1000);
    driver->dragFromTo (atValue (0.0), atValue (9.0));
    // 9 is 3 dB from both 6 and 12, so the value follows the pointer, give or take the pixel
    // resolution.
    EXPECT_NEAR (plain(), 9.0f, 0.3f); // too far from any grid point

    // Key steps are never snapped.
    ASSERT_TRUE (driver->focus (panel.slider));
    trim.setValueNotifyingHost (trim.convertTo0to1 (0.0f));
    EXPECT_TRUE (panel.slider.hasKeyboardFocus (false));
    EXPECT_TRUE (driver->key (juce::KeyPress::upKey));
    EXPECT_NEAR (plain(), 2.4f, 0.01f);
}

TEST_F (FeelSliderRealFocus, VetoBlocksEveryEditButLearning)
{
    int starts = 0;
    panel.slider.onInteractionStart = [&]
    { ++starts; };
    // Refuses every request, while the start hook above counts the attempts.
    panel.slider.canInteract = []
    { return false; };

    const auto point = atValue (0.0);
    driver->dragFromTo (point, point + juce::Point<float> (60.0f, 0.0f));
    driver->wait (1000);
    driver->wheel (point, 0.14f);
    ASSERT_TRUE (driver->focus (panel.slider));
    driver->key (juce::KeyPress::upKey);
    driver->holdKeys (juce::ModifierKeys::ctrlModifier);
    driver->click (atValue (10.0));
    driver->holdKeys ({});

    EXPECT_FLOAT_EQ (plain(), 0.0f);
    EXPECT_TRUE (recorder.events.empty());
    // The four attempts are the drag, the wheel, the key and the reset click.
    EXPECT_GE (starts, 4); // the hook still ran for each attempt

    // The menu's reset is vetoed too; learning is not.
    trim.setValueNotifyingHost (trim.convertTo0to1 (3.0f));
    runMessageLoopFor (20);
    recorder.clear();

    // Builds the menu without showing it and runs the item actions directly, so no popup or modal
    // state is involved.
    auto menu = panel.slider.createControllerMenu();
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        if (it.getItem().action)
            it.getItem().action();
    }

    EXPECT_EQ (texts, juce::StringArray ({ "Learn controller", "Reset to default" }));
    EXPECT_EQ (panel.learned, juce::StringArray ({ "outputTrim" }));
    EXPECT_FLOAT_EQ (plain(), 3.0f);
    EXPECT_TRUE (recorder.events.empty());
}

TEST_F (FeelSliderRealFocus, RightClickMenuLearnsAndResets)
{
    trim.setValueNotifyingHost (trim.convertTo0to1 (9.0f));
    runMessageLoopFor (20);
    recorder.clear();

    // Through the real menu: right-click, then the keyboard picks an item.
    driver->click (atValue (9.0), juce::ModifierKeys::rightButtonModifier);
    // The popup opens asynchronously; keys sent before it is up would not reach it.
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; },
                                      2000));
    EXPECT_FLOAT_EQ (plain(), 9.0f); // the right press did not move the slider
    // Nothing is highlighted at first, so one press of Down selects the learn item and two,
    // further below, select the reset.
    driver->key (juce::KeyPress::downKey);
    driver->key (juce::KeyPress::returnKey);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return panel.learned.size() == 1; },
                                      2000));
    EXPECT_EQ (panel.learned[0], "outputTrim");

    driver->wait (1000);
    driver->click (atValue (9.0), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (runMessageLoopUntil ([]
                                      { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; },
                                      2000));
    driver->key (juce::KeyPress::downKey);
    driver->key (juce::KeyPress::downKey);
    driver->key (juce::KeyPress::returnKey);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return plain() == 0.0f; },
                                      2000));
    // The recorder was not cleared between the two menus, so this also shows that neither the
    // right presses nor the learning sent anything to the host.
    EXPECT_EQ (recorder.events, (std::vector<ParameterRecorder::Event> { ParameterRecorder::begin, ParameterRecorder::set, ParameterRecorder::end }));
}

TEST_F (FeelSliderRealFocus, MenuItemsFollowTheResetSettingAndTheContext)
{
    auto texts = [this]
    {
        juce::StringArray result;
        auto menu = panel.slider.createControllerMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.add (it.getItem().text);
        return result;
    };

    EXPECT_EQ (texts(), juce::StringArray ({ "Learn controller", "Reset to default" }));

    // The range ends at 24, so a reset to 50 could not be carried out and the item is left out.
    panel.slider.setDoubleClickReturnValue (true, 50.0); // outside the range
    EXPECT_EQ (texts(), juce::StringArray ({ "Learn controller" }));

    panel.slider.setDoubleClickReturnValue (true, 0.0);
    panel.slider.feel.resetEnabled = false;
    EXPECT_EQ (texts(), juce::StringArray ({ "Learn controller" }));

    // Reset is still switched off here, so once the id is gone the menu has no item left.
    orvan::ui::setControllerParameter (panel.slider, {});
    EXPECT_TRUE (texts().isEmpty());

    // Outside any context: no kit menu, the press goes to the slider.
    juce::Component plainParent;
    // It has a parameter id like the panel's slider, but no parent that is a controller context,
    // and that alone empties its menu.
    FeelSlider loose;
    orvan::ui::setControllerParameter (loose, "mix");
    plainParent.addAndMakeVisible (loose);
    EXPECT_EQ (loose.createControllerMenu().getNumItems(), 0);
}

TEST_F (FeelSliderRealFocus, DestroyedInsideTheStartHook)
{
    auto owner = std::make_unique<FeelSlider>();
    // The owning pointer becomes null during the call below, so the call is made through a raw
    // pointer.
    auto* slider = owner.get();
    slider->setRange (0.0, 1.0);
    slider->setSize (200, 30);
    panel.addAndMakeVisible (*slider);
    slider->setTopLeftPosition (0, 0);
    slider->onInteractionStart = [&]
    { owner.reset(); };

    // The false result is how a caller learns that it must not go on with the edit; here the
    // slider no longer exists when it returns.
    EXPECT_FALSE (slider->beginInteraction (true));
    EXPECT_EQ (owner, nullptr);

    owner = std::make_unique<FeelSlider>();
    owner->setRange (0.0, 1.0);
    owner->setSize (200, 30);
    panel.addAndMakeVisible (*owner);
    owner->onInteractionStart = [&]
    { owner.reset(); };
    // The same deletion, now reached through a real wheel event. This slider overlaps the
    // fixture's own but was added later, so it lies in front and receives the event.
    driver->wheel (driver->at (*owner, { 100.0f, 15.0f }), 0.14f);
    // Longer than a burst stays open, so a burst timer left behind by the deleted slider would
    // have fired by now.
    runMessageLoopFor (600);
    EXPECT_EQ (owner, nullptr);
}
} // namespace

TEST_F (FeelSliderRealFocus, DeletedWhenItsGestureStartsNothingTouchesItAfterwards)
{
    // Each way an edit opens a gesture of the slider's own: a wheel step, a
    // reset click and the menu's reset. AddressSanitizer reports any touch of
    // the deleted slider.
    enum class Edit { wheelStep, resetClick, menuReset };

    for (const auto edit : { Edit::wheelStep, Edit::resetClick, Edit::menuReset })
    {
        SCOPED_TRACE ((int) edit);
        auto owner = std::make_unique<FeelSlider>();
        DeleteOnDragStart deleter (owner);
        owner->setRange (0.0, 1.0);
        // Starts away from 0 so that both a step and a reset would change the value; otherwise the
        // zero count of changes below would prove little.
        owner->setValue (0.5, juce::dontSendNotification);
        owner->setDoubleClickReturnValue (true, 0.0);
        owner->setBounds (0, 0, 200, 30);
        orvan::ui::setControllerParameter (*owner, "mix");
        panel.addAndMakeVisible (*owner);
        owner->addListener (&deleter);

        switch (edit)
        {
            case Edit::wheelStep:
                owner->stepValue (1, false);
                break;
            case Edit::resetClick:
                driver->holdKeys (juce::ModifierKeys::ctrlModifier);
                driver->click (driver->at (*owner, { 150.0f, 15.0f }));
                driver->holdKeys ({});
                break;
            case Edit::menuReset:
            {
                auto menu = owner->createControllerMenu();
                // The menu is a local copy that outlives the slider, so the loop can finish after
                // the action has deleted it.
                for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                    if (it.getItem().text == "Reset to default")
                        it.getItem().action();
                break;
            }
        }

        // Lets posted messages run, so late work aimed at the deleted slider happens within this
        // round.
        runMessageLoopFor (50);
        EXPECT_EQ (owner, nullptr);
        EXPECT_EQ (deleter.changes, 0);
        driver->wait (1000);
    }
}

TEST_F (FeelSliderRealFocus, AnOpenBurstEndsItsGestureWhenTheOwnerClosesOrTheSliderLeaves)
{
    // An owner as an editor has it: a slider and its binding, the binding
    // destroyed first.
    struct Owner
    {
        // Members are built in declaration order, so the slider exists before the attachment binds
        // to it and outlives it on destruction.
        Owner (juce::RangedAudioParameter& p, juce::UndoManager* undo) : attachment (p, slider, undo)
        {
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
            slider.setBounds (0, 0, 200, 30);
        }

        FeelSlider slider;
        orvan::ui::FeelSliderAttachment attachment;
    };

    enum class Leave { ownerCloses, removedFromParent, hidden };

    for (const auto leave : { Leave::ownerCloses, Leave::removedFromParent, Leave::hidden })
    {
        SCOPED_TRACE ((int) leave);
        trim.setValueNotifyingHost (trim.convertTo0to1 (0.0f));
        auto owner = std::make_unique<Owner> (trim, processor.parameters.undoManager);
        panel.addAndMakeVisible (owner->slider);
        recorder.clear();

        // Opens a burst as a wheel notch does, leaving the gesture open until the burst times out
        // or something closes it.
        owner->slider.stepValue (1, false);
        ASSERT_TRUE (owner->slider.isWheelBurstOpen());
        EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
        EXPECT_EQ (recorder.count (ParameterRecorder::end), 0);

        if (leave == Leave::ownerCloses)
            owner.reset();
        else if (leave == Leave::removedFromParent)
            panel.removeChildComponent (&owner->slider);
        else
            owner->slider.setVisible (false);

        // The message loop has not run since the step, so the end must have been sent from within
        // the closing, removing or hiding call and not by the burst's timer.
        EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
        EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
        if (owner != nullptr)
            EXPECT_FALSE (owner->slider.isWheelBurstOpen());

        // In the first round the owner is already gone and this does nothing. In the other two it
        // destroys a slider whose burst is closed, which must not send a second end.
        owner.reset();
        EXPECT_EQ (recorder.count (ParameterRecorder::end), 1) << "one end only";
    }
}

TEST_F (FeelSliderRealFocus, AltClickIsAnOrdinaryPressOutsideProTools)
{
    trim.setValueNotifyingHost (trim.convertTo0to1 (6.0f));
    runMessageLoopFor (20);
    recorder.clear();

    // Alt puts JUCE's drag in velocity mode, so the click alone moves
    // nothing; it resets nothing either.
    driver->holdKeys (juce::ModifierKeys::altModifier);
    driver->click (atValue (12.0));
    EXPECT_FLOAT_EQ (plain(), 6.0f);
    EXPECT_EQ (recorder.events, (std::vector<ParameterRecorder::Event> { ParameterRecorder::begin, ParameterRecorder::end }));
    driver->wait (1000);

    // And the drag it starts moves the value.
    const auto point = atValue (6.0);
    // Alt is still held, so this is a velocity drag whose distance depends on speed. The check
    // below therefore asks for the direction and not for an amount.
    driver->dragFromTo (point, point + juce::Point<float> (40.0f, 0.0f));
    driver->holdKeys ({});
    EXPECT_GT (plain(), 6.0f);
}

TEST_F (FeelSliderRealFocus, RightAndMiddleDragsPassTheVeto)
{
    // Not learnable, so the right button drags instead of opening a menu.
    panel.slider.getProperties().remove (orvan::ui::controllerParameterProperty);
    int starts = 0;
    panel.slider.onInteractionStart = [&]
    { ++starts; };
    bool allowed = false;
    // Reads the local flag at the time of each request, so the test can switch between refusing
    // and allowing without replacing the hook.
    panel.slider.canInteract = [&]
    { return allowed; };

    const auto from = atValue (0.0);
    const auto to = from + juce::Point<float> (60.0f, 0.0f);

    for (const int button : { (int) juce::ModifierKeys::rightButtonModifier, (int) juce::ModifierKeys::middleButtonModifier })
    {
        SCOPED_TRACE (button);
        trim.setValueNotifyingHost (trim.convertTo0to1 (0.0f));
        runMessageLoopFor (20);
        recorder.clear();
        starts = 0;

        allowed = false;
        driver->press (from, button);
        // Six moves of 10 px each, enough separate events to show a drag slipping past the veto
        // after its press was refused.
        for (int i = 1; i <= 6; ++i)
            driver->drag (from + (to - from) * ((float) i / 6.0f));
        driver->release (to);
        driver->wait (1000);
        EXPECT_FLOAT_EQ (plain(), 0.0f);
        EXPECT_TRUE (recorder.events.empty());
        // The hook runs for the press and not again for the six moves that follow it.
        EXPECT_EQ (starts, 1);

        // Allowed, the same drag moves the value in one gesture.
        allowed = true;
        driver->press (from, button);
        for (int i = 1; i <= 6; ++i)
            driver->drag (from + (to - from) * ((float) i / 6.0f));
        driver->release (to);
        driver->wait (1000);
        EXPECT_GT (plain(), 1.0f);
        EXPECT_EQ (recorder.count (ParameterRecorder::begin), 1);
        EXPECT_EQ (recorder.count (ParameterRecorder::end), 1);
    }
}
