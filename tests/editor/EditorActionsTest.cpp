/*
 * Tests the plug-in editor's actions against a real processor, through two fixtures. The first
 * builds the editor off screen and calls button handlers, status refreshes and animation frames by
 * hand, so results can be read straight after the call. The second puts the editor in a real
 * window and sends keys and mouse clicks through a driver, which also covers focus, menus and
 * alerts. Both read results back from the processor's parameters, slots and undo history.
 * Parameter changes reach the undo history only after the message loop has run, so undo steps are
 * counted after a wait.
 */
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/DialogDriver.h"
#include "support/DisplayInput.h"
#include "support/GuiDriver.h"
#include "support/MessageLoop.h"
#include "support/ParameterRecorder.h"
#include "support/PresetTestSupport.h"
#include "support/Snapshot.h"
#include "ui_kit/glass/GlassPalette.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;
using K = BandControlGroup;

// Fixture for tests that call the editor directly. The editor starts off the desktop, so a test
// that depends on a showing window, such as one about the accent fade, has to call showOnScreen
// first.
class EditorActionsTest : public ::testing::Test
{
public:
    EditorActionsTest() { editor = std::make_unique<VelmoraAudioProcessorEditor> (processor); }

    /** Lets the parameter state write its tree, and so the undo history. */
    static void flush() { runMessageLoopFor (700); }
    // Counts the transactions that can be undone. A change just made may not be among them yet, so
    // call flush before comparing two counts.
    int undoSteps() const { return processor.parameters.undoManager->getUndoDescriptions().size(); }

    /** Puts the editor on the desktop, as a host shows it. */
    void showOnScreen()
    {
        editor->addToDesktop (0);
        editor->setTopLeftPosition (60, 60);
        editor->setVisible (true);
    }

    // Declared before the editor because members are destroyed in reverse order: the editor refers
    // to the processor and has to go first.
    VelmoraAudioProcessor processor;
    std::unique_ptr<VelmoraAudioProcessorEditor> editor;
};

//==============================================================================
TEST_F (EditorActionsTest, SlotCopyAndLinkAllButtonsActOnTheProcessor)
{
    // Settles anything still pending from construction, so that neither the slot copy nor the step
    // count below shifts for a reason other than the click.
    flush();
    // A ValueTree is a handle to shared data. Without createCopy the later comparison would hold
    // slot A against itself and pass whatever the click did.
    const auto slotABefore = processor.getSlotA().createCopy();
    const auto stepsBefore = undoSteps();
    editor->getSlotAButton().onClick();
    flush();
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (slotABefore)) << "A while A is active copies nothing";
    EXPECT_EQ (undoSteps(), stepsBefore);

    // Switching to B first makes the ratio of 9 an edit of B alone. Slot A can then match the live
    // state only if COPY wrote it there.
    editor->getSlotBButton().onClick();
    ASSERT_TRUE (processor.usingB.load());
    setPlain (processor, "band2_ratio", 9.0f);
    // The new ratio has to be in the state tree before COPY runs.
    flush();
    editor->getCopyButton().onClick();
    EXPECT_TRUE (processor.getSlotA().isEquivalentTo (processor.parameters.copyState())) << "COPY while B is active overwrites slot A";
    EXPECT_FLOAT_EQ (getPlain (processor, "band2_ratio"), 9.0f);

    // LINK ALL takes the thresholds of the moment it goes on, and keeps them when it goes off.
    setPlain (processor, "band3_thresh", -33.0f);
    // Starts from a known off state, so that the click below is a real change from off to on.
    processor.setLinkAll (false);
    auto& linkAll = editor->getLinkAllButton();
    // The toggle state is set silently and the handler is then called by hand, so the handler runs
    // exactly once, with the button already showing its new state.
    linkAll.setToggleState (true, juce::dontSendNotification);
    linkAll.onClick();
    EXPECT_TRUE (processor.linkAll.load());
    // References are indexed from 0 while parameter names count from 1: index 2 is band3, whose
    // threshold was set to -33.
    EXPECT_FLOAT_EQ (processor.getThresholdReference (2), -33.0f);
    linkAll.setToggleState (false, juce::dontSendNotification);
    linkAll.onClick();
    EXPECT_FALSE (processor.linkAll.load());
    EXPECT_FLOAT_EQ (processor.getThresholdReference (2), -33.0f) << "off keeps the last references";
}

TEST_F (EditorActionsTest, TheOptionsMenuListsItsItemsWithTheirTicks)
{
    // Set before the menu is built, since the ticks are read from the finished menu.
    setPlain (processor, "lowLatency", 1.0f);
    const auto menu = editor->buildOptionsMenu();

    struct Row
    {
        juce::String text;
        bool ticked, separator, header;
    };
    // The menu is flattened into plain rows so the checks can go by position. The iterator is not
    // asked to enter submenus, so these are top-level entries, separators and headers included.
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.text, item.isTicked, item.isSeparator, item.isSectionHeader });
    }

    // An assertion rather than an expectation: the lines below index up to rows[6] and would read
    // past the end of a shorter list.
    ASSERT_EQ (rows.size(), 7u);
    EXPECT_EQ (rows[0].text, "Low Latency (suppress input OS)");
    EXPECT_TRUE (rows[0].ticked);
    EXPECT_TRUE (rows[1].separator);
    EXPECT_TRUE (rows[2].header);
    EXPECT_EQ (rows[2].text, "OPTIONS");
    EXPECT_EQ (rows[3].text, "Show tooltips");
    EXPECT_EQ (rows[4].text, "Check for updates");
    EXPECT_TRUE (rows[4].ticked) << "a missing key counts as on";
    // The label holds a character outside ASCII, so it goes through fromUTF8; juce::String does
    // not take such bytes from a plain literal.
    EXPECT_EQ (rows[5].text, juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"));
    EXPECT_FALSE (rows[5].ticked);
    EXPECT_EQ (rows[6].text, "Controller...");
}

TEST_F (EditorActionsTest, LowLatencyFlipsAsOneNamedStepAndUpdatesTheHarmonicsLine)
{
    // The audible mode is needed here. With harmInMode at 0 the harmonics line reads the same
    // whether low latency is on or off, and the flip could not be seen in it.
    setPlain (processor, "harmInMode", 1.0f);
    editor->refreshBandStatus();
    EXPECT_EQ (editor->getHarmonicsText(), "AUDIBLE PRE-SAT  /  EXCITER AUTO-MATCHED");
    // Puts the harmInMode change into the history before counting. Otherwise it could be taken for
    // part of the step that the toggle makes.
    flush();
    const auto before = undoSteps();

    editor->toggleLowLatency();
    EXPECT_FLOAT_EQ (getPlain (processor, "lowLatency"), 1.0f);
    // Read before the next flush and without a refresh from the test, so toggleLowLatency itself
    // has to bring the line up to date.
    EXPECT_EQ (editor->getHarmonicsText(), "AUDIBLE PRE-SAT  /  OS PAUSED: LOW LATENCY") << "at once";
    flush();
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ (processor.parameters.undoManager->getUndoDescription(), "Low latency");

    // Undoing the single step has to bring back the old value, which shows that the named step
    // really holds the parameter change.
    ASSERT_TRUE (processor.getGuardedUndo().undo());
    EXPECT_FLOAT_EQ (getPlain (processor, "lowLatency"), 0.0f);
}

TEST_F (EditorActionsTest, AnActionWhoseEntryClosingDeletesTheEditorDoesNothingMore)
{
    // The host closes the window when a gesture ends: here, the display's wheel run.
    auto& display = editor->getDisplay();
    // The wheel event is built by hand and given to the display directly, so no window is needed.
    // It leaves a gesture open on the crossover, which the slot action later has to close.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (display.frequencyToX (1000.0f), 250.0f);
    const auto now = juce::Time::getCurrentTime();
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.14f;
    display.mouseWheelMove (juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, now, at, now, 0, false), notch);

    // A host that closes the window when the gesture ends.
    ParameterRecorder host (parameterOf (processor, "xover3"));
    // Deletes the editor from inside the gesture's end callback, so the deletion happens while the
    // button's handler is still running.
    host.onEvent = [this] (ParameterRecorder::Event e)
    {
        if (e == ParameterRecorder::end)
            editor.reset();
    };

    // The handler is copied out first. The button owns its onClick, and both are destroyed with
    // the editor during the call; running the member itself would destroy the function under
    // execution.
    auto action = editor->getSlotBButton().onClick;
    action();
    // A null editor proves that the gesture did end within the action. Without this check the slot
    // test below could pass merely because nothing happened.
    EXPECT_EQ (editor, nullptr);
    EXPECT_FALSE (processor.usingB.load()) << "the slot was not switched";
}

//==============================================================================
TEST_F (EditorActionsTest, TheBandStatusLineFollowsTheSwitches)
{
    // Selects the band, refreshes and returns the line in one go, so each check sees the
    // parameters as they were set just before it. Bands count from 0 here and from 1 in the text.
    const auto line = [this] (int band)
    {
        editor->selectBand (band);
        editor->refreshBandStatus();
        return editor->getBandStatusText();
    };

    EXPECT_EQ (line (0), "BAND 1   20 Hz - 120 Hz   DOWNWARD");

    // The last band runs from xover5 up to the fixed top of 20 kHz. This also shows the format
    // change: 120 reads "120 Hz", while 6000 reads "6.00 kHz".
    setPlain (processor, "xover5", 6000.0f);
    EXPECT_EQ (line (5), "BAND 6   6.00 kHz - 20.00 kHz   DOWNWARD");

    setPlain (processor, "band2_on", 0.0f);
    setPlain (processor, "band2_mute", 1.0f);
    EXPECT_TRUE (line (1).endsWith ("MUTED / COMP OFF"));

    // Muted and left out by another band's solo: muted is what the band is.
    setPlain (processor, "band4_solo", 1.0f);
    EXPECT_TRUE (line (1).endsWith ("MUTED / COMP OFF")) << line (1);
    setPlain (processor, "band2_on", 1.0f);
    // The leading spaces matter: they show that MUTED directly follows the column gap, with no
    // other state written in front of it.
    EXPECT_TRUE (line (1).endsWith ("   MUTED")) << line (1);
    // Back to off, so that the next check sees the exclusion together with COMP OFF.
    setPlain (processor, "band2_on", 0.0f);

    // With the mute gone, band 4's solo becomes the reason band 2 is silent. The order of
    // precedence is muted, then solo excluded, then the compressor's mode.
    setPlain (processor, "band2_mute", 0.0f);
    EXPECT_TRUE (line (1).endsWith ("SOLO EXCLUDED / COMP OFF"));
    setPlain (processor, "band2_on", 1.0f);
    EXPECT_TRUE (line (1).endsWith ("SOLO EXCLUDED"));
    EXPECT_FALSE (line (1).endsWith ("COMP OFF"));
    EXPECT_TRUE (line (3).endsWith ("DOWNWARD")) << "a soloed band is never excluded";
    setPlain (processor, "band4_solo", 0.0f);

    // The mode changes two things at once: the end of the status line and the tooltip of the range
    // knob, which has another meaning for upward lift.
    setPlain (processor, "band3_mode", 1.0f);
    EXPECT_TRUE (line (2).endsWith ("UPWARD LIFT"));
    EXPECT_TRUE (editor->getBandGroup (2).knobs[K::range]->getSlider().getTooltip().startsWith ("RANGE caps upward lift"));

    // The mode word gives way to COMP OFF when the band is switched off, although band3_mode is
    // still 1.
    setPlain (processor, "band3_on", 0.0f);
    EXPECT_TRUE (line (2).endsWith ("COMP OFF"));

    // Out-of-order crossovers read as the engine splits them.
    setPlain (processor, "xover1", 1000.0f);
    // The second crossover lies below the first. The line shows the effective edges, where the
    // upper one is pushed just above the lower: 1.00 kHz to 1.02 kHz, not 1000 Hz to 500 Hz.
    setPlain (processor, "xover2", 500.0f);
    EXPECT_EQ (line (1), "BAND 2   1.00 kHz - 1.02 kHz   DOWNWARD");
    EXPECT_EQ (formatFrequency (87.25f), "87.25 Hz");
}

TEST_F (EditorActionsTest, TheHarmonicsLineAndTheEngineStripFollowModeAndLowLatency)
{
    // One row for each pairing of mode and low latency. The mode decides first: at 0 both rows are
    // alike, with OS and COMP disabled. At 1 low latency disables OS but leaves COMP enabled.
    const struct
    {
        float audible, lowLatency;
        const char* text;
        bool osEnabled, compEnabled;
        const char* osTip;
    } cases[] = {
        { 0.0f, 0.0f, "DRIVE FEEDS THE DETECTORS ONLY", false, false, "OS is stored while Detector Only" },
        { 0.0f, 1.0f, "DRIVE FEEDS THE DETECTORS ONLY", false, false, "OS is stored while Detector Only" },
        { 1.0f, 0.0f, "AUDIBLE PRE-SAT  /  EXCITER AUTO-MATCHED", true, true, "OS oversamples audible" },
        { 1.0f, 1.0f, "AUDIBLE PRE-SAT  /  OS PAUSED: LOW LATENCY", false, true, "OS is suppressed by Low Latency" },
    };

    for (const auto& c : cases)
    {
        setPlain (processor, "harmInMode", c.audible);
        setPlain (processor, "lowLatency", c.lowLatency);
        // Text, enabled states and tooltip are all read after this one refresh, so it has to
        // update them together.
        editor->refreshBandStatus();
        EXPECT_EQ (editor->getHarmonicsText(), c.text);
        EXPECT_EQ (editor->getOsSelector()->isEnabled(), c.osEnabled) << c.text;
        EXPECT_EQ (editor->getCompButton().isEnabled(), c.compEnabled) << c.text;
        EXPECT_TRUE (editor->getOsSelector()->getTooltip().startsWith (c.osTip)) << c.text;
    }
}

TEST_F (EditorActionsTest, AnOffBandsKnobsAreDisabledAfterTheirEntryIsClosed)
{
    auto& attack = *editor->getBandGroup (0).knobs[K::attack];
    // Opens a typed entry on the knob, so that switching the band off meets an entry in progress.
    attack.getReadout()->beginEditing();
    ASSERT_TRUE (attack.getReadout()->isEditing());

    setPlain (processor, "band1_on", 0.0f);
    ASSERT_TRUE (editor->refreshBandStatus());
    // The entry has to be closed by the refresh that disables the knob; otherwise a disabled
    // control would go on taking text.
    EXPECT_FALSE (attack.getReadout()->isEditing());
    EXPECT_FALSE (attack.isEnabled());
    EXPECT_FALSE (editor->getBandGroup (0).detect->isEnabled());
    EXPECT_TRUE (editor->getBandGroup (0).on->isEnabled()) << "the switches stay enabled";

    // Taken while the band is off, so the last check shows that switching it on again rebuilds the
    // line.
    const auto text = editor->getBandStatusText();
    setPlain (processor, "band1_on", 1.0f);
    editor->refreshBandStatus();
    EXPECT_NE (editor->getBandStatusText(), text);
}

TEST_F (EditorActionsTest, ACrossoverMovedByLessThanAFloatEpsilonRebuildsNothing)
{
    editor->selectBand (0);
    // Builds the line for the current edges first, so a rebuild seen later can only come from a
    // change made after this point.
    ASSERT_TRUE (editor->refreshBandStatus());
    const auto edge = processor.getEffectiveCrossovers()[0];

    // The smallest move a crossover's value can make: one float step.
    auto* raw = processor.parameters.getRawParameterValue ("xover1");
    ASSERT_NE (raw, nullptr);
    // Writes the raw value directly, so that no conversion to or from a normalised value can
    // swallow the step. Near 120 one float step is about 0.0000076, while epsilon times 120 is
    // about 0.0000143, so the move stays within the limit.
    raw->store (std::nextafter (raw->load(), 30000.0f));
    const auto moved = processor.getEffectiveCrossovers()[0];
    // Both conditions are checked before the real test: the edge has to move, or "nothing rebuilt"
    // would be no finding, and it has to move by no more than the tolerance.
    ASSERT_NE (moved, edge) << "the crossover did not move";
    ASSERT_LE (std::abs (moved - edge), std::numeric_limits<float>::epsilon() * edge) << "moved by more than an epsilon";

    // A rebuild writes the strip's tooltips anew: a mark left on one shows none happened.
    auto& os = *editor->getOsSelector();
    os.setTooltip ("untouched");
    // The refresh returns true although it rebuilds nothing, so the return value is no sign of a
    // change. That is why a marked tooltip is used to tell.
    ASSERT_TRUE (editor->refreshBandStatus());
    EXPECT_EQ (os.getTooltip(), "untouched") << "a move below an epsilon rebuilt the line";

    // The edge was 120, so this makes it 121. The same mark now has to vanish and the new number
    // has to appear in the line.
    setPlain (processor, "xover1", edge + 1.0f);
    ASSERT_TRUE (editor->refreshBandStatus());
    EXPECT_NE (os.getTooltip(), "untouched") << "a real move rebuilds";
    EXPECT_TRUE (editor->getBandStatusText().contains ("121 Hz")) << editor->getBandStatusText();
}

TEST_F (EditorActionsTest, TheShortcutSheetNamesTheCommandKeyAsTheKeyboardDoesAndSaysWhatADragSnaps)
{
    const auto& entries = editor->getShortcutList().entries;
    // Looks up the keys by description and gives an empty string when there is no match, so a
    // renamed entry fails the comparison instead of crashing.
    const auto find = [&entries] (const juce::String& description)
    {
        for (const auto& e : entries)
            if (e.description == description)
                return e.keysLabel;
        return juce::String();
    };

#if JUCE_MAC
    EXPECT_EQ (find ("Redo"), "CMD SHIFT Z or CMD Y");
#else
    EXPECT_EQ (find ("Undo"), "CTRL Z");
    EXPECT_EQ (find ("Redo"), "CTRL SHIFT Z or CTRL Y");
    EXPECT_EQ (find ("Reset to default"), "CTRL + click");
    // Covers the entire list, descriptions included, so an entry added later with a fixed CMD in
    // its text also fails on these platforms.
    for (const auto& e : entries)
        EXPECT_FALSE (e.keysLabel.contains ("CMD") || e.description.contains ("CMD")) << e.keysLabel << ": " << e.description;
#endif

    // A threshold drag snaps only near a whole dB (and near 0 dB), as the sheet says.
    juce::String dragWords;
    for (const auto& e : entries)
        if (e.keysLabel == "Drag a threshold")
            dragWords = e.description;
    EXPECT_EQ (dragWords, "Whole dB within 0.15 dB, 0 dB within 0.35 dB; SHIFT = fine, no snap");
}

//==============================================================================
TEST_F (EditorActionsTest, SelectingABandShowsThirteenControlsAndRecolours)
{
    // Counts over all six bands, not just the shown one. A count of 13 therefore also means that
    // the controls of the band shown before have been hidden.
    const auto visible = [this]
    {
        int count = 0;
        for (int b = 0; b < 6; ++b)
            for (auto* c : editor->getBandGroup (b).components())
                count += c->isVisible() ? 1 : 0;
        return count;
    };

    // Band numbers out of range are clamped: -3 selects band 0 and 9 selects band 5. The call
    // still returns true.
    EXPECT_TRUE (editor->selectBand (-3));
    EXPECT_EQ (editor->getShownBand(), 0);
    EXPECT_EQ (visible(), 13);
    EXPECT_TRUE (editor->selectBand (9));
    EXPECT_EQ (editor->getShownBand(), 5);
    EXPECT_EQ (visible(), 13);
    // The count alone does not say whose controls are visible; this ties them to the selected
    // band.
    EXPECT_TRUE (editor->getBandGroup (5).knobs[K::ratio]->isVisible());
    EXPECT_EQ (editor->getDisplay().getSelectedBand(), 5);

    // Not on screen: the colours jump.
    const juce::Colour violet (0xff9b8cff);
    // The accent is held in several places: the look-and-feel, its light colour, the selectors and
    // the meters. They are checked one by one, since any of them could be left with the old
    // colour.
    EXPECT_FALSE (editor->getAccentFade().isRunning());
    EXPECT_EQ (editor->getVlmLookAndFeel().getAccent(), violet);
    EXPECT_EQ (editor->getVlmLookAndFeel().lightColour, violet);
    EXPECT_EQ (editor->getModeSelector()->getAccent(), violet);
    EXPECT_EQ (editor->getBandGroup (5).detect->getAccent(), violet);
    EXPECT_TRUE (editor->getInputMeter().isAccentApplied());
}

TEST_F (EditorActionsTest, OnScreenTheAccentFadesTheShortWayRound)
{
    // The fade runs only in a showing window. Off screen the colour jumps, and there would be no
    // path to check.
    showOnScreen();
    ASSERT_TRUE (editor->isEditorShowing());

    editor->selectBand (0);
    ASSERT_TRUE (editor->selectBand (5));
    ASSERT_TRUE (editor->getAccentFade().isRunning());

    float elapsed = 0.0f;
    bool wroteMiddle = false;
    // Frames are driven by hand in steps of 20 ms, which makes the timing independent of the
    // machine. The 1000 ms limit ends the loop if the fade never finishes.
    while (editor->getAccentFade().isRunning() && elapsed < 1000.0f)
    {
        editor->updateFrame (20.0f);
        elapsed += 20.0f;
        const auto hue = editor->getVlmLookAndFeel().getAccent().getHue();
        // Hue runs from 0 to 1 with green at about 0.33, while the violet target lies near 0.69. A
        // hue between 0.2 and 0.6 means the fade went the long way round the colour wheel.
        EXPECT_FALSE (hue > 0.2f && hue < 0.6f) << "through green at " << elapsed << " ms: hue " << hue;
        // Half of the 280 ms fade, written once so the blend can be looked at.
        if (! wroteMiddle && elapsed >= 140.0f)
        {
            writePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-band-fade-middle");
            wroteMiddle = true;
        }
    }

    // The fade takes 280 ms, or 14 frames; the tolerance allows one frame more or less.
    EXPECT_NEAR (elapsed, 280.0f, 20.0f);
    EXPECT_EQ (editor->getVlmLookAndFeel().getAccent(), juce::Colour (0xff9b8cff));

    // The same band again: no fade, but the line is built anew.
    editor->selectBand (5);
    EXPECT_FALSE (editor->getAccentFade().isRunning());

    for (const int band : { 0, 2, 5 })
    {
        editor->selectBand (band);
        // Twenty frames make 400 ms, longer than the fade, so each picture shows the settled
        // colour.
        for (int i = 0; i < 20; ++i)
            editor->updateFrame (20.0f);
        writePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-band-" + juce::String (band + 1));
    }
}

/** A window hidden while a frame runs (minimised, say, as the frame moves the
    intro's controls) settles what moves in that same frame: no frame comes
    to finish it until the window is back. */
TEST_F (EditorActionsTest, AWindowHiddenDuringAFrameSettlesTheIntroAndTheAccentAtOnce)
{
    showOnScreen();
    ASSERT_TRUE (editor->isEditorShowing());
    editor->selectBand (0);
    ASSERT_TRUE (editor->selectBand (5));
    ASSERT_TRUE (editor->getAccentFade().isRunning());
    // Without an intro in progress nothing would move the header's controls, and the listener
    // below would never hide the window.
    ASSERT_NE (editor->getIntro().state, orvan::glass::StaggeredReveal::idle) << "no intro to settle";

    /** Hides the window when the intro first moves the header's controls. */
    struct HideOnMove : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component&, bool, bool) override
        {
            // Disarmed before hiding, not after. Settling the intro may move the button again
            // while setVisible is still running, and the exchange keeps that from hiding the
            // window a second time.
            if (std::exchange (armed, false))
                window->setVisible (false);
        }
        juce::Component* window = nullptr;
        bool armed = true;
    } hider;
    hider.window = editor.get();
    editor->getSlotAButton().addComponentListener (&hider);

    // Stops right after the frame in which the window was hidden. No further frame is run, so what
    // is checked below has to have been settled within that one. The limit of 100 frames is 2
    // seconds of animation.
    for (int frame = 0; frame < 100 && hider.armed; ++frame)
        editor->updateFrame (20.0f);
    // The listener is a local object while the button lives on with the fixture, so it has to be
    // removed before the test returns, and before an assertion can leave early.
    editor->getSlotAButton().removeComponentListener (&hider);
    ASSERT_FALSE (hider.armed) << "the frame moved nothing";
    ASSERT_FALSE (editor->isEditorShowing());
    EXPECT_FALSE (editor->getAccentFade().isRunning()) << "a hidden window is left fading";
    EXPECT_EQ (editor->getVlmLookAndFeel().getAccent(), juce::Colour (0xff9b8cff)) << "the accent did not jump to the band's";
    EXPECT_EQ (editor->getIntro().state, orvan::glass::StaggeredReveal::idle) << "a hidden window is left mid-intro";
    editor->removeFromDesktop();
}

TEST_F (EditorActionsTest, TheAccentRepaintsBothKeyTrays)
{
    showOnScreen();
    // Plays the intro to its end, for at most 4 seconds, because its moving controls would cause
    // repaints of their own.
    for (int frame = 0; frame < 200 && editor->getIntro().state != orvan::glass::StaggeredReveal::idle; ++frame)
        editor->updateFrame (20.0f);
    runMessageLoopFor (100);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    /** Counts its paints, sitting on a tray: a repaint of the tray paints it. */
    struct Spy : juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
    // Spies are used because a component's paint count cannot be asked for: when a tray repaints
    // its whole area, the children on it are painted too.
    std::array<Spy, 2> spies;
    std::array<VelmoraAudioProcessorEditor::KeyTrays*, 2> trays { &editor->getBandTray(), &editor->getEngineTray() };

    // Everything else the accent repaints is put away, so only a repaint of
    // the trays themselves can reach their spies.
    for (auto* child : editor->getChildren())
        if (child != trays[0] && child != trays[1])
            child->setVisible (false);
    for (size_t t = 0; t < 2; ++t)
    {
        // A small square in the middle of the tray; any repaint that covers the tray's full bounds
        // includes it.
        spies[t].setBounds (trays[t]->getLocalBounds().withSizeKeepingCentre (4, 4));
        spies[t].setInterceptsMouseClicks (false, false);
        trays[t]->addAndMakeVisible (spies[t]);
    }

    // Hiding the other children and adding the spies both cause paints. These are let through
    // first and the counts set to zero, so only paints after the accent change are counted.
    runMessageLoopFor (100);
    for (auto& spy : spies)
        spy.paints = 0;
    editor->applyAccentColour (juce::Colour (0xff4aa8ff));
    runMessageLoopFor (100);
    // Repaints are gathered and done later. Forcing the pending ones out makes the counts final,
    // and since several requests may share one paint, they are only checked to be above 0.
    peer->performAnyPendingRepaintsNow();
    EXPECT_GT (spies[0].paints, 0) << "the band tray was not repainted";
    EXPECT_GT (spies[1].paints, 0) << "the engine tray was not repainted";

    // The spies are locals, so they are taken off the trays before they go out of scope.
    for (size_t t = 0; t < 2; ++t)
        trays[t]->removeChildComponent (&spies[t]);
    editor->removeFromDesktop();
}

//==============================================================================
/** The editor in a real window, its keys through the window's peer. */
class EditorKeysRealFocus : public ::testing::Test
{
public:
    // The driver needs the finished editor, so it comes second. The wait lets the initial state
    // reach the undo history before a test counts steps.
    EditorKeysRealFocus()
    {
        editor = std::make_unique<VelmoraAudioProcessorEditor> (processor);
        driver = std::make_unique<GuiDriver> (*editor, 0);
        driver->focus (*editor);
        runMessageLoopFor (700);
    }

    // Open menus are closed first, then the driver goes before the editor it was built on. The
    // processor, being a member, outlives them all.
    ~EditorKeysRealFocus() override
    {
        dismissMenus();
        driver.reset();
        editor.reset();
    }

    // Focuses the editor, holds the modifiers, sends one key and lets the modifiers go again, so
    // that none leaks into the next press. Returns whether the key was used. Because it moves the
    // focus, it is no help for typing into an entry.
    bool press (int code, juce::juce_wchar character, juce::ModifierKeys mods = {})
    {
        driver->focus (*editor);
        driver->holdKeys (mods);
        const auto used = driver->key (code, character);
        driver->holdKeys ({});
        return used;
    }

    int undoSteps() const { return processor.parameters.undoManager->getUndoDescriptions().size(); }

    VelmoraAudioProcessor processor;
    std::unique_ptr<VelmoraAudioProcessorEditor> editor;
    std::unique_ptr<GuiDriver> driver;
};

TEST_F (EditorKeysRealFocus, NumberKeysShowBandsAndLettersToggleTheShownBand)
{
    EXPECT_TRUE (press ('2', '2'));
    EXPECT_EQ (editor->getShownBand(), 1);
    // There are six bands, so 7 is left unused for the host and the shown band stays.
    EXPECT_FALSE (press ('7', '7'));
    EXPECT_EQ (editor->getShownBand(), 1);

    // A digit with a modifier held is no band key, whatever character the
    // keyboard makes of it ('@' on most, the digit itself on some).
    EXPECT_TRUE (press ('1', '1'));
    EXPECT_EQ (editor->getShownBand(), 0);
    for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        // The result is ignored on purpose: the rule is that the band does not change, not that
        // nobody else may use the key.
        press ('2', '@', modifier);
        EXPECT_EQ (editor->getShownBand(), 0) << "modifier " << modifier;
        press ('3', '3', modifier);
        EXPECT_EQ (editor->getShownBand(), 0) << "modifier " << modifier;
    }
    // The plain key works again, which shows that the presses above failed because of the modifier
    // and not because of lost focus.
    EXPECT_TRUE (press ('2', '2'));
    EXPECT_EQ (editor->getShownBand(), 1);

    const auto before = undoSteps();
    EXPECT_TRUE (press ('s', 's'));
    EXPECT_FLOAT_EQ (getPlain (processor, "band2_solo"), 1.0f);
    // Gives the first toggle time to enter the history, so that the two presses are recorded as
    // two steps.
    runMessageLoopFor (700);
    EXPECT_TRUE (press ('s', 's'));
    EXPECT_FLOAT_EQ (getPlain (processor, "band2_solo"), 0.0f);
    runMessageLoopFor (700);
    EXPECT_EQ (undoSteps(), before + 2);

    EXPECT_TRUE (press ('b', 'b'));
    EXPECT_FLOAT_EQ (getPlain (processor, "band2_on"), 0.0f);
    EXPECT_TRUE (press ('m', 'm'));
    EXPECT_FLOAT_EQ (getPlain (processor, "band2_mute"), 1.0f);
}

TEST_F (EditorKeysRealFocus, UndoRedoAndTheSlotKeys)
{
    // Starts a transaction of its own, so the undo below takes back the ratio and nothing before
    // it.
    processor.getGuardedUndo().beginNewTransaction();
    setPlain (processor, "band1_ratio", 8.0f);
    runMessageLoopFor (700);

    EXPECT_FALSE (press ('z', 'z')) << "Z alone is nothing";
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_ratio"), 8.0f);
    // Sent with character 0, as the shortcut has to be recognised by key code and modifiers alone.
    // The undo brings the ratio from 8 back to its default of 4.
    EXPECT_TRUE (press ('z', 0, juce::ModifierKeys::commandModifier));
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_ratio"), 4.0f);
    EXPECT_TRUE (press ('z', 0, juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_ratio"), 8.0f);
    // Undone once more so that there is something to redo with the second redo key.
    EXPECT_TRUE (press ('z', 0, juce::ModifierKeys::commandModifier));
    EXPECT_TRUE (press ('y', 0, juce::ModifierKeys::commandModifier));
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_ratio"), 8.0f);

    // The key switches between the slots: the first press goes to B, the second back to A.
    EXPECT_TRUE (press ('a', 'a'));
    EXPECT_TRUE (processor.usingB.load());
    EXPECT_TRUE (press ('a', 'a'));
    EXPECT_FALSE (processor.usingB.load());
}

TEST_F (EditorKeysRealFocus, QuestionMarkOpensTheSheetOnceAndEscapeClosesIt)
{
    EXPECT_TRUE (press ('/', '?', juce::ModifierKeys::shiftModifier));
    auto* sheet = editor->getShortcutSheet();
    ASSERT_NE (sheet, nullptr);
    EXPECT_TRUE (sheet->isVisible());
    EXPECT_EQ (sheet->getBounds(), editor->getLocalBounds());

    juce::StringArray sections;
    for (const auto& entry : sheet->getList().entries)
        sections.addIfNotAlreadyThere (entry.section);
    EXPECT_EQ (sections, juce::StringArray ({ "CONTROLS", "VELMORA", "SPECTRUM DISPLAY" }));
    runMessageLoopFor (50);
    writePng (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-shortcut-sheet");

    // Sent through the driver and not through press, which would first move the focus to the
    // editor behind the open sheet.
    driver->key ('/', '?');
    EXPECT_EQ (editor->getShortcutSheet(), sheet) << "no second sheet";
    driver->key (juce::KeyPress::escapeKey);
    // The pointer is still used after closing, so the sheet has to be hidden by Escape and not
    // deleted.
    EXPECT_FALSE (sheet->isVisible());
}

TEST_F (EditorKeysRealFocus, KeysTypedIntoAnEntryNeverReachAShortcut)
{
    auto& knob = *editor->getBandGroup (0).knobs[K::ratio];
    knob.getReadout()->beginEditing();
    ASSERT_TRUE (knob.getReadout()->getTypingField().hasKeyboardFocus (true));
    // Both characters are shortcuts elsewhere: "s" would solo band 1 and "2" would show band 2.
    // They are typed without press, which would take the focus out of the field.
    driver->type ("s2");
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_solo"), 0.0f);
    EXPECT_EQ (editor->getShownBand(), 0);
    EXPECT_EQ (knob.getReadout()->getTypingField().getText(), "s2");
}

/** Right and middle clicks on every kind of key, switch and selector change
    nothing and press no key picture; the left click that follows does its work,
    so the clicks are known to land. */
TEST_F (EditorKeysRealFocus, OnlyTheLeftButtonWorksKeysSwitchesAndSelectors)
{
    // COMP is enabled only in this mode, and the engine mode case needs a start value of 1 so that
    // its click on segment 0 changes something.
    setPlain (processor, "harmInMode", 1.0f);
    editor->selectBand (2);
    editor->refreshBandStatus();
    runMessageLoopFor (50);

    // Scans row by row for the first pixel that the selector itself assigns to the segment, then
    // aims at that pixel's centre. The test so stays independent of how the segments are laid out.
    const auto segmentPoint = [] (orvan::glass::SegmentSelector& selector, int segment)
    {
        const auto bounds = selector.getLocalBounds();
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
                if (selector.getSegmentAt ({ x, y }) == segment)
                    return juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f);
        ADD_FAILURE() << "no point of segment " << segment;
        return juce::Point<float>();
    };

    auto& group = editor->getBandGroup (2);
    // Each case names a control, a point on it and the value its click should change. Segments are
    // chosen to differ from the current setting, or the left click would have no visible effect.
    const struct
    {
        const char* name;
        juce::Component* target;
        juce::Point<float> local;
        std::function<float()> value;
    } cases[] = {
        { "ON", group.on.get(), group.on->getLocalBounds().getCentre().toFloat(), [this]
          { return getPlain (processor, "band3_on"); } },
        { "SOLO", group.solo.get(), group.solo->getLocalBounds().getCentre().toFloat(), [this]
          { return getPlain (processor, "band3_solo"); } },
        { "MUTE", group.mute.get(), group.mute->getLocalBounds().getCentre().toFloat(), [this]
          { return getPlain (processor, "band3_mute"); } },
        { "COMP", &editor->getCompButton(), editor->getCompButton().getLocalBounds().getCentre().toFloat(), [this]
          { return getPlain (processor, "harmComp"); } },
        { "DETECT", group.detect.get(), segmentPoint (*group.detect, 0), [this]
          { return getPlain (processor, "band3_detector"); } },
        { "MODE", group.mode.get(), segmentPoint (*group.mode, 1), [this]
          { return getPlain (processor, "band3_mode"); } },
        { "engine mode", editor->getModeSelector(), segmentPoint (*editor->getModeSelector(), 0), [this]
          { return getPlain (processor, "harmInMode"); } },
        { "OS", editor->getOsSelector(), segmentPoint (*editor->getOsSelector(), 2), [this]
          { return getPlain (processor, "harmOs"); } },
        // Last: the other slot brings other settings.
        { "B", &editor->getSlotBButton(), editor->getSlotBButton().getLocalBounds().getCentre().toFloat(), [this]
          { return processor.usingB.load() ? 1.0f : 0.0f; } },
    };

    for (const auto& c : cases)
    {
        ASSERT_NE (c.target, nullptr) << c.name;
        ASSERT_TRUE (c.target->isShowing()) << c.name;
        const auto point = driver->at (*c.target, c.local);
        // Read anew for each case, because the left clicks of earlier cases stay in force.
        const auto before = c.value();

        for (const auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
        {
            driver->move (point);
            driver->press (point, button);
            runMessageLoopFor (20);
            // Checked while the button is still held, as a pressed picture would be gone again
            // after the release.
            EXPECT_FALSE (editor->getBandTray().pressed || editor->getEngineTray().pressed) << c.name << ": a key picture is pressed";
            // The selectors are not juce::Button objects; the cast gives null for them and this
            // check is left out.
            if (auto* key = dynamic_cast<juce::Button*> (c.target))
                EXPECT_NE (key->getState(), juce::Button::buttonDown) << c.name;
            driver->release (point);
            runMessageLoopFor (20);
            EXPECT_EQ (c.value(), before) << c.name << " changed by mouse button " << button;
            EXPECT_TRUE (findMenuWindows().empty()) << c.name << " opened a menu";
            if (auto* key = dynamic_cast<juce::Button*> (c.target))
                EXPECT_NE (key->getState(), juce::Button::buttonDown) << c.name << " looks pressed after the release";
        }

        // The same point is used as for the right and middle clicks. If it changes the value,
        // those clicks did reach the control and were turned down.
        driver->click (point);
        runMessageLoopFor (20);
        EXPECT_NE (c.value(), before) << c.name << ": the left click did not land";
    }
}

/** Every menu and alert the window opens wears the window's look: its
    look-and-feel, and so its dark menu and card colours, not JUCE's stock grey. */
TEST_F (EditorKeysRealFocus, MenusAndAlertsWearTheWindowsLook)
{
    auto& look = editor->getLookAndFeel();
    // The assertion inside returns from the lambda only, so when one menu fails to open, the test
    // goes on to the next.
    const auto expectMenuInTheLook = [&look] (const char* name)
    {
        ASSERT_TRUE (waitForMenu()) << name << " opened no menu";
        runMessageLoopFor (50);
        auto* menuWindow = findMenuWindows().back();
        EXPECT_EQ (&menuWindow->getLookAndFeel(), &look) << name;
        const auto image = menuWindow->createComponentSnapshot (menuWindow->getLocalBounds());
        writePng (image, juce::String ("look-menu-") + name);
        // A corner inside the frame, clear of the items and their highlight.
        EXPECT_EQ (image.getPixelAt (2, image.getHeight() - 3).withAlpha (1.0f), look.findColour (juce::PopupMenu::backgroundColourId)) << name;
        // Closed before the next menu is opened, so that the last window in the list is the one
        // meant.
        dismissMenus();
    };

    const auto optionsCentre = driver->at (editor->getOptionsButton(), editor->getOptionsButton().getLocalBounds().getCentre().toFloat());
    driver->click (optionsCentre);
    expectMenuInTheLook ("options");

    auto& ratio = editor->getBandGroup (0).knobs[K::ratio]->getSlider();
    driver->click (driver->at (ratio, ratio.getLocalBounds().getCentre().toFloat()), juce::ModifierKeys::rightButtonModifier);
    expectMenuInTheLook ("knob");

    editor->getPresetBox().showPopup();
    expectMenuInTheLook ("preset");

    // The alerts: a name dialog, and the error it may answer with.
    editor->getPresetManager().askSave();
    // The dialog is awaited rather than taken as open, since askSave has no result to go by.
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (&alert->getLookAndFeel(), &look);
    const auto image = alert->createComponentSnapshot (alert->getLocalBounds());
    writePng (image, "look-alert-save");
    EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, 4), orvan::glass::GlassPalette::panelDeep) << "not the window's dark card";
    // Compares with the stock dark scheme, which catches an alert that has the right look-and-feel
    // object but never had its own colour set.
    EXPECT_NE (alert->findColour (juce::AlertWindow::backgroundColourId),
               juce::LookAndFeel_V4::getDarkColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground));
    ASSERT_TRUE (typeIntoAlert (*alert, ""));
    ASSERT_TRUE (pressAlertButton (*alert, "Save"));
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr) << "an empty name is refused with an alert";
    writePng (alert->createComponentSnapshot (alert->getLocalBounds()), "look-alert-error");
    EXPECT_EQ (&alert->getLookAndFeel(), &look);
    EXPECT_TRUE (pressAlertButton (*alert, "OK"));
}

/** How many pixels of the screen, over the place of a menu that closed,
    differ from the window as it draws itself: what a closed menu left behind. */
int leftoversOfAClosedMenu (VelmoraAudioProcessorEditor& editor, GuiDriver& driver, const juce::String& shotName)
{
    // Returns -1 when no menu opens or the screen cannot be read, so a failed measurement never
    // passes for a count of 0.
    driver.click (driver.at (editor.getOptionsButton(), editor.getOptionsButton().getLocalBounds().getCentre().toFloat()));
    if (! waitForMenu())
        return -1;
    runMessageLoopFor (100);
    // Taken while the menu is open, since its window is gone after dismissMenus.
    const auto menuArea = findMenuWindows().back()->getScreenBounds();
    dismissMenus();
    runMessageLoopFor (300);

    // A menu may reach beyond the editor. Outside it there is nothing drawn by the editor to
    // compare with, so only the overlap counts.
    const auto area = menuArea.getIntersection (editor.getScreenBounds());
    const auto shown = grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // The area is in screen coordinates; getLocalArea with a null source converts it to the
    // editor's own, so both images cover the same place.
    const auto drawn = editor.createComponentSnapshot (editor.getLocalArea (nullptr, area));
    // Has to come before the loop: the index below runs up to width times height and would go past
    // the end of a short or empty capture.
    if (area.isEmpty() || shown.size() != (size_t) area.getWidth() * (size_t) area.getHeight())
        return -1;

    juce::Image screen (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    int differing = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // Pixels are stored row by row: at a width of 200, the pixel x = 3, y = 2 is number
            // 403.
            const auto pixel = shown[(size_t) (y * area.getWidth() + x)];
            // Red, green and blue are taken from the top down, and the casts drop the higher bits:
            // 0x123456 gives 0x12, 0x34 and 0x56.
            const auto seen = juce::Colour ((juce::uint8) (pixel >> 16), (juce::uint8) (pixel >> 8), (juce::uint8) pixel);
            screen.setPixelAt (x, y, seen);
            const auto own = drawn.getPixelAt (x, y);
            const auto distance = std::abs (seen.getRed() - own.getRed()) + std::abs (seen.getGreen() - own.getGreen()) + std::abs (seen.getBlue() - own.getBlue());
            // The three channel differences are added up, so small rounding is tolerated: 8 in
            // each channel makes 24 and passes, while 9, 8 and 8 make 25 and count as a
            // difference.
            differing += distance > 24 ? 1 : 0;
        }
    writePng (screen, shotName + "-screen");
    return differing;
}

TEST_F (EditorKeysRealFocus, AClosedMenuLeavesNothingOnScreen)
{
    EXPECT_EQ (leftoversOfAClosedMenu (*editor, *driver, "closed-menu-bare"), 0);
}

TEST_F (EditorKeysRealFocus, TheOptionsMenuOpensOverTheEditor)
{
    editor->getOptionsButton().onClick();
    // The menu opens through the message loop, so it has to be awaited before its window can be
    // looked up.
    ASSERT_TRUE (waitForMenu());
    runMessageLoopFor (100);
    auto* menuWindow = findMenuWindows().front();
    const auto items = menuItems (*menuWindow);
    ASSERT_FALSE (items.empty());
    EXPECT_EQ (items.front().text, "Low Latency (suppress input OS)");
    EXPECT_GE (menuWindow->getWidth(), 250);
    writePng (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds()), "editor-options-menu");

    // Chooses the item in the open menu instead of calling toggleLowLatency, so the link from the
    // menu entry to the parameter is tested as well.
    ASSERT_TRUE (chooseMenuItemAndWait ("Low Latency (suppress input OS)"));
    EXPECT_FLOAT_EQ (getPlain (processor, "lowLatency"), 1.0f);
}
} // namespace
