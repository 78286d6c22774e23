/*
 * Drives the learn sheet end to end inside a live editor: simulated clicks and keys go in through
 * a GUI driver, controller messages come from a fake MIDI backend, and the results are read back
 * from the sheet, the parameters and rendered pixels. The fixture builds processor, editor and
 * driver afresh for each test and blanks the shared settings afterwards. Much of the work reaches
 * the interface through the message loop, so tests deliver posted messages or poll for a condition
 * before they check it. The sheet belongs to the editor and is hidden rather than rebuilt on
 * closing, so a reference to it stays usable across close and reopen.
 */
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/ControllerSheet.h"
#include "support/DialogDriver.h"
#include "support/FakeMidiBackend.h"
#include "support/GuiDriver.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;
using tarvel::midi::ControllerSheet;
using tarvel::midi::Mapping;
using tarvel::midi::MidiLearn;

/** Pretends the primary display is smaller for as long as this lives. */
class SmallerDisplay
{
public:
    // Changes only the display list held in memory, and no display notification goes out. Code
    // that has already computed something from the old area must be asked to compute it again, as
    // the window size test does with rebuildWindowSizeWords().
    explicit SmallerDisplay (juce::Rectangle<int> userArea)
    {
        // Desktop hands out its displays as const, so the cast is what makes the entry writable.
        // Index 0 is taken as the primary display and has to exist.
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
        auto& primary = displays.displays.getReference (0);
        // Copied before the two areas are overwritten, as the destructor puts this whole entry
        // back.
        saved = primary;
        primary.userArea = userArea;
        primary.totalArea = userArea;
    }

    ~SmallerDisplay()
    {
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
        displays.displays.getReference (0) = saved;
    }

private:
    juce::Displays::Display saved;
};

/** The Velmora editor in a real window, with the sheet over it. The window
    takes the display's focus: every test here is a RealFocus one. */
class ControllerSheetRealFocus : public ::testing::Test
{
protected:
    // The backend is installed and its one input plugged in before the editor exists, so the
    // interface starts with the device already listed. The driver comes last because it wraps the
    // finished editor.
    ControllerSheetRealFocus()
    {
        engine().setDeviceBackend (backend);
        backend.plugIn ("Keys", "keys-1");
        editor = std::make_unique<VelmoraAudioProcessorEditor> (processor);
        editor->setSize (1120, 800);
        driver = std::make_unique<GuiDriver> (*editor); // a frame the editor does not resize: no host to wait for
        runMessageLoopFor (50);
    }

    // Tears down from the outside in: the driver refers to the editor, and the editor to the
    // processor. The settings are shared beyond this fixture, so the saved default mapping and
    // window size are blanked once the editor is gone, or one test's choices would shape the next
    // one's start.
    ~ControllerSheetRealFocus() override
    {
        driver.reset();
        editor.reset();
        orvan::ui::SharedSettings().setValue (processor.getMidiLearn().getDefaultKey(), juce::String());
        orvan::ui::SharedSettings().setValue ("editor.Velmora.width", juce::var());
        orvan::ui::SharedSettings().setValue ("editor.Velmora.height", juce::var());
    }

    MidiLearn& engine() { return processor.getMidiLearn(); }

    // Shows the sheet and delivers posted messages before handing it out, so callers can use it at
    // once. Calling it again after a close returns the same object.
    ControllerSheet& open()
    {
        editor->showControllerSheet();
        driver->deliverPostedMessages();
        return *editor->getControllerSheet();
    }

    // Clicks the middle of the component. The point is taken in the component's own coordinates
    // and translated by the driver, so it holds wherever the component sits in the window.
    void click (juce::Component& c) { driver->click (driver->at (c, c.getLocalBounds().getCentre().toFloat())); }

    // Flushes posted messages first so that pending updates are in the picture. It checks only
    // that the file was written; the image is not compared with a reference.
    void snapshot (const juce::String& name)
    {
        driver->deliverPostedMessages();
        EXPECT_TRUE (writePng (renderComponent (*editor), name));
    }

    // Position of a control among the sheet's current rows, used as the row number in its list
    // box. Gives -1 when no row has that id.
    int indexOf (ControllerSheet& sheet, const juce::String& id)
    {
        for (size_t i = 0; i < sheet.getRows().size(); ++i)
            if (sheet.getRows()[i].parameterId == id)
                return (int) i;
        return -1;
    }

    // Declaration order matters: members are destroyed in reverse, so the backend given to the
    // engine outlives the processor, and the processor outlives the editor.
    FakeBackend backend;
    VelmoraAudioProcessor processor;
    std::unique_ptr<VelmoraAudioProcessorEditor> editor;
    std::unique_ptr<GuiDriver> driver;
};

//==============================================================================
TEST_F (ControllerSheetRealFocus, LearnedFromAKnobTheNextControlChangeMovesIt)
{
    auto& knob = *editor->getBandGroup (0).knobs[BandControlGroup::threshold];
    auto menu = knob.getSlider().createControllerMenu();
    // Runs the item's action straight from the menu object, without opening a menu window.
    // Choosing it through a real menu is covered by the switched-off band test.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Learn controller")
            it.getItem().action();
    driver->deliverPostedMessages();

    auto* sheet = editor->getControllerSheet();
    ASSERT_NE (sheet, nullptr);
    ASSERT_TRUE (sheet->isShowing());
    EXPECT_TRUE (sheet->hasKeyboardFocus (true));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sheet->getLearningId() == "band1_thresh"; }, 500));
    snapshot ("controller-sheet-learning-no-device");

    // Choose the input with a real click on its word.
    auto words = sheet->getDeviceWords();
    // The count is asserted before words[1] is used. That second word is the one whose click
    // selects the plugged-in input.
    ASSERT_EQ (words.size(), 2u);
    click (*words[1]);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sheet->getChosenDeviceId() == "keys-1"; }, 1000));
    ASSERT_NE (backend.live, nullptr);
    EXPECT_EQ (engine().getLearnTarget(), "band1_thresh") << "choosing a device keeps the learn";
    snapshot ("controller-sheet-learning");

    // Arguments are channel, controller number and value: channel 3, CC 7, value 64, as the
    // mapping checks below confirm.
    backend.send (3, 7, 64);
    // Waits for the learn to end and for the sheet's own copy of the mappings to fill. Without the
    // second condition, front() could be called on an empty list.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sheet->getLearningId().isEmpty() && ! sheet->getMappingCopy().empty(); }, 1000));
    const auto& m = sheet->getMappingCopy().front();
    EXPECT_EQ (m.parameter, "band1_thresh");
    EXPECT_EQ (m.cc, 7);
    EXPECT_EQ (m.channel, 3);
    EXPECT_EQ (sheet->getStatusLine().text, "Bound: CC 7, channel 3");
    EXPECT_TRUE (sheet->getStatusLine().active);
    EXPECT_EQ (sheet->getRows().front().parameterId, "band1_thresh");
    EXPECT_EQ (ControllerSheet::Row::ccText (sheet->getRows().front().mapping), "7");
    EXPECT_EQ (ControllerSheet::Row::channelText (sheet->getRows().front().mapping), "3");
    snapshot ("controller-sheet-bound");

    // Close, and the next CC 7 turns the knob on screen.
    click (sheet->getCloseWord());
    ASSERT_FALSE (sheet->isVisible());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
    // Picture and value are both taken before the message is sent, as the baseline for the two
    // comparisons that follow.
    const auto before = renderComponent (knob);
    const auto valueBefore = knob.getSlider().getValue();
    // 127 is the highest value of a 7-bit controller, and the learned mapping has to carry the
    // slider to exactly 0.0.
    backend.send (3, 7, 127);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return knob.getSlider().getValue() != valueBefore; }, 1000));
    EXPECT_DOUBLE_EQ (knob.getSlider().getValue(), 0.0);
    driver->deliverPostedMessages();
    const auto after = renderComponent (knob);
    // Counts pixels that differ between the two renderings. The limit of 20 asks for a visible
    // redraw instead of a stray pixel or two.
    int changed = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            changed += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 20) << "the knob is drawn at its new value";
}

TEST_F (ControllerSheetRealFocus, AKnobOfABandSwitchedOffLearnsButTakesNoEdit)
{
    auto& on = *processor.parameters.getParameter ("band1_on");
    // Parameters take normalised values here, so 0.0f switches the band off. The slider follows
    // through the message loop, hence the polling below.
    on.setValueNotifyingHost (0.0f);
    auto& knob = *editor->getBandGroup (0).knobs[BandControlGroup::threshold];
    auto& slider = knob.getSlider();
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return ! slider.isEnabled(); },
                                      2000))
        << "the knob shows its band is off";

    auto& threshold = *processor.parameters.getParameter ("band1_thresh");
    // Sets the parameter directly, which the disabled slider does not prevent. The plain value -30
    // is first converted to the 0 to 1 range; every later check expects it unchanged.
    threshold.setValueNotifyingHost (threshold.convertTo0to1 (-30.0f));
    runMessageLoopFor (20);
    const auto centre = driver->at (slider, slider.getLocalBounds().getCentre().toFloat());
    // Reads the parameter back in its plain unit instead of asking the slider, so an edit that
    // reached the processor would show even if the knob did not move.
    const auto plain = [&]
    { return threshold.convertFrom0to1 (threshold.getValue()); };

    // Drags, the wheel, a double-click and keys leave it alone.
    driver->dragFromTo (centre, centre - juce::Point<float> (0.0f, 120.0f));
    // The pauses keep separate gestures from merging into one multiple click. The two clicks after
    // the wheel have no pause between them, so together they make the double-click.
    driver->wait (1000);
    driver->wheel (centre, 0.14f);
    driver->click (centre);
    driver->click (centre);
    driver->wait (1000);
    driver->focus (slider);
    driver->key (juce::KeyPress::upKey);
    runMessageLoopFor (20);
    EXPECT_FLOAT_EQ (plain(), -30.0f);
    snapshot ("knob-of-a-band-off");

    // The right-click menu is there; its reset is blocked too.
    driver->click (centre, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (waitForMenu());
    const auto items = menuItems (*findMenuWindows().back());
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "Learn controller");
    EXPECT_EQ (items[1].text, "Reset to default");
    snapshot ("knob-of-a-band-off-menu");
    // The item can be chosen although the knob is off, so the check is that choosing it leaves -30
    // in place.
    ASSERT_TRUE (chooseMenuItemAndWait ("Reset to default"));
    EXPECT_FLOAT_EQ (plain(), -30.0f);

    driver->wait (1000);
    driver->click (centre, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (waitForMenu());
    ASSERT_TRUE (chooseMenuItemAndWait ("Learn controller"));
    driver->deliverPostedMessages();
    auto* sheet = editor->getControllerSheet();
    ASSERT_NE (sheet, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return sheet->getLearningId() == "band1_thresh"; },
                                      1000));
    EXPECT_FLOAT_EQ (plain(), -30.0f);
    EXPECT_FALSE (slider.isEnabled()) << "the knob still shows its band is off";
}

TEST_F (ControllerSheetRealFocus, EscapeInAFieldClosesAndTabStaysInside)
{
    ASSERT_TRUE (engine().setMapping ([] { Mapping m; m.parameter = "band1_thresh"; m.cc = 7; return m; }()));
    auto& sheet = open();
    sheet.selectControl ("band1_thresh");
    ASSERT_TRUE (driver->focus (sheet.getCcField()));

    for (int i = 0; i < 40; ++i)
    {
        driver->key (juce::KeyPress::tabKey);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // Asserted because the next line dereferences it. isParentOf() is false for the sheet
        // itself, so the focus has to be on something inside it each time.
        ASSERT_NE (focused, nullptr);
        EXPECT_TRUE (sheet.isParentOf (focused)) << "Tab " << i << " left the sheet for " << focused->getName();
    }

    ASSERT_TRUE (driver->focus (sheet.getCcField()));
    driver->key (juce::KeyPress::escapeKey);
    driver->deliverPostedMessages();
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));

    // Reopened: the same sheet.
    auto& again = open();
    EXPECT_EQ (&again, &sheet);
    EXPECT_TRUE (sheet.isVisible());
    // No field is focused explicitly this time, so Escape has to work from wherever reopening puts
    // the focus. The returned value shows that the key was consumed.
    EXPECT_TRUE (driver->key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (sheet.isVisible());
}

TEST_F (ControllerSheetRealFocus, ClearingTheDefaultHandsTheFocusToClose)
{
    ASSERT_TRUE (engine().setMapping ([] { Mapping m; m.parameter = "band1_thresh"; m.cc = 7; return m; }()));
    auto& sheet = open();
    sheet.saveDefault();
    ASSERT_TRUE (sheet.getClearDefaultWord().isVisible());
    ASSERT_TRUE (driver->focus (sheet.getClearDefaultWord()));
    // The focused word disappears as a result of this key press. The sheet has to pass the focus
    // on, or later keys such as Escape would no longer reach it.
    driver->key (juce::KeyPress::returnKey);
    EXPECT_FALSE (sheet.getHasDefault());
    EXPECT_FALSE (sheet.getClearDefaultWord().isVisible());
    EXPECT_TRUE (sheet.getCloseWord().hasKeyboardFocus (false));
}

TEST_F (ControllerSheetRealFocus, WindowSizeWordsOfferWhatFitsTheDisplay)
{
    auto& sheet = open();
    juce::Array<int> offered;
    for (const auto& w : sheet.getWindowSizeWords())
        offered.add (w.first);
    // The percentages scale 1120 x 800, so 135 % needs 1512 x 1080, which fits this screen. The
    // expected list depends on the display the test runs on.
    EXPECT_EQ (offered, juce::Array<int> ({ 100, 125, 135 })) << "on a 1920 x 1200 screen";
    ASSERT_EQ (sheet.getWindowSizeWords().size(), 3u);
    EXPECT_TRUE (sheet.getWindowSizeWords()[0].second->getToggleState()) << "100 % is on at 1120 x 800";

    // 125 % of 1120 x 800 is 1400 x 1000, and the sheet's style scale has to follow to 1.25.
    click (*sheet.getWindowSizeWords()[1].second);
    EXPECT_EQ (editor->getWidth(), 1400);
    EXPECT_EQ (editor->getHeight(), 1000);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return sheet.getWindowSizeWords()[1].second->getToggleState(); }, 500));
    EXPECT_FALSE (sheet.getWindowSizeWords()[0].second->getToggleState());
    EXPECT_FLOAT_EQ (sheet.getStyle().scale, 1.25f);
    snapshot ("controller-sheet-125");

    sheet.fitWindow (100);
    EXPECT_EQ (editor->getWidth(), 1120);
    EXPECT_TRUE (sheet.getWindowSizeWords()[0].second->getToggleState());
    EXPECT_EQ (sheet.getWindowSizeNote(), "");

    {
        // 800 x 600 is smaller than the 100 % size in both directions, so no percentage qualifies.
        // The block limits the change: the real display returns at its closing brace.
        const SmallerDisplay small ({ 0, 0, 800, 600 });
        sheet.rebuildWindowSizeWords();
        EXPECT_TRUE (sheet.getWindowSizeWords().empty()) << "nothing fits";
        // With no size that fits, the request has to produce a note, and the layout has to reserve
        // space for it.
        sheet.fitWindow (100);
        EXPECT_EQ (sheet.getWindowSizeNote(), "Minimum window size exceeds this display");
        EXPECT_FALSE (sheet.getAreas().windowSizeNote.isEmpty());
        snapshot ("controller-sheet-small-display");
    }
}

TEST_F (ControllerSheetRealFocus, BothArrangementsAndToggleModeAsTheUserSeesThem)
{
    Mapping solo;
    solo.parameter = "band2_solo";
    solo.cc = 64;
    solo.channel = 1;
    ASSERT_TRUE (engine().setMapping (solo));
    // Differs from the first mapping in range, resolution and channel setting, so the two rows
    // show different contents in the snapshots.
    Mapping fine;
    fine.parameter = "band1_thresh";
    fine.cc = 1;
    fine.min = 0.25f;
    fine.highResolution = true;
    ASSERT_TRUE (engine().setMapping (fine));

    auto& sheet = open();
    ASSERT_TRUE (sheet.usesTwoColumns());
    snapshot ("controller-sheet-two-columns");

    // Toggle mode through real clicks.
    click (*dynamic_cast<juce::Component*> (sheet.getControlList().getComponentForRowNumber (indexOf (sheet, "band2_solo"))));
    ASSERT_EQ (sheet.getSelectedControlId(), "band2_solo");
    ASSERT_TRUE (sheet.getToggleWord().isShowing());
    click (sheet.getToggleWord());
    EXPECT_TRUE (sheet.getToggleWord().getToggleState());
    EXPECT_FALSE (sheet.getFromField().isEnabled());
    // Component alpha is stored in 8 bits: 0.35 becomes 89 of 255, about 0.349, so the check needs
    // a tolerance.
    EXPECT_NEAR (sheet.getFromField().getAlpha(), 0.35f, 0.005f);
    snapshot ("controller-sheet-toggle");
    click (sheet.getFollowWord());
    EXPECT_FALSE (sheet.getToggleWord().getToggleState());
    EXPECT_TRUE (sheet.getFromField().isEnabled());

    // A press on the panel's empty space leaves it open.
    driver->click (driver->at (sheet, { (float) sheet.getAreas().panel.getCentreX(), (float) sheet.getAreas().panel.getY() + 10.0f }));
    EXPECT_TRUE (sheet.isVisible());

    // The notification makes the sheet react as it would to typed text; setting the text silently
    // would not refresh the list.
    sheet.getSearchField().setText ("no such control", juce::sendNotification);
    snapshot ("controller-sheet-no-match");
    sheet.getSearchField().setText ({}, juce::sendNotification);

    // One scrolling column in a small window.
    sheet.close();
    // 924 x 660 is 82.5 % of 1120 x 800 in both directions, and the sheet still has room for two
    // columns.
    editor->setSize (924, 660);
    auto& small = open();
    EXPECT_TRUE (small.usesTwoColumns());
    snapshot ("controller-sheet-924");
    // Resizes the sheet alone, leaving the editor at 924 x 660. The picture is therefore rendered
    // from the sheet and not through snapshot(), which draws the whole editor.
    small.setBounds (0, 0, 560, 480);
    EXPECT_FALSE (small.usesTwoColumns());
    EXPECT_TRUE (writePng (renderComponent (small), "controller-sheet-one-column"));

    // A press on the backdrop closes it.
    small.setBounds (editor->getLocalBounds());
    driver->click (driver->at (small, { 5.0f, 5.0f }));
    EXPECT_FALSE (small.isVisible());
}

TEST_F (ControllerSheetRealFocus, TheBandStatusLineIsNotDrawnOverTheSheet)
{
    // Calls the editor's over-children painting on its own, into a fully transparent image, and
    // counts the pixels that are no longer transparent. Zero means that nothing was drawn on top
    // of the child components.
    const auto overChildren = [this]
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paintOverChildren (g);
        return countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
    };

    // Steps the opening animation by hand, at most 60 frames of 16, or 960 in total, and stops
    // early once it is idle. The bound keeps an animation that never settles from hanging the
    // test.
    for (int i = 0; i < 60 && editor->getIntro().state != orvan::glass::StaggeredReveal::idle; ++i)
        editor->updateFrame (16.0f);
    ASSERT_TRUE (editor->getBandStatusText().isNotEmpty());
    // Proves that something is drawn without the sheet; otherwise the zero expected below would
    // mean nothing.
    ASSERT_GT (overChildren(), 0);
    auto& sheet = open();
    EXPECT_EQ (overChildren(), 0);
    sheet.close();
    EXPECT_GT (overChildren(), 0);
}
} // namespace
