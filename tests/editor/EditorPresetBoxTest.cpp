/*
 * Drives the preset box of a live editor through menus, dialogs and frame refreshes, and checks
 * that the box, the preset manager and the processor's record of the shown preset agree. The tests
 * act by picking menu items, answering alerts or changing the processor directly, then read the
 * results back. The helpers run the message loop after a menu or dialog step, so that its outcome
 * has arrived before a check. A parameterised test covers the mapping from the record to the box,
 * and a second fixture repeats saving and renaming with real keyboard focus under a window
 * manager.
 */
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "presets/PresetCapture.h"
#include "presets/PresetFolders.h"
#include "support/DialogDriver.h"
#include "support/GuiDriver.h"
#include "support/PointerMotion.h"
#include "support/PresetTestSupport.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;

// The processor exists from the start, but the editor stays null until openEditor(), so a test can
// first put the processor into the state that the editor has to pick up when it is built. box()
// needs an open editor.
class EditorPresetBoxTest : public ::testing::Test
{
public:
    // The box lists the user's real preset folders, which other tests in this
    // process may have written to: every test starts with none.
    EditorPresetBoxTest()
    {
        // The folder paths are UTF-8 in a std::string. Read without fromUTF8, a path with an
        // accented letter would name another folder, and the old presets would stay in the list.
        for (const auto& folder : tarvel::presets::getUserPresetFolders ("Velmora"))
            juce::File (juce::String::fromUTF8 (folder.c_str())).deleteRecursively();
    }

    ~EditorPresetBoxTest() override
    {
        // Menus go before the editor whose box opened them. The short run of the message loop then
        // handles what closing has posted, so nothing is left queued for the next test.
        dismissMenus();
        editor.reset();
        runMessageLoopFor (20);
    }

    void openEditor()
    {
        editor = std::make_unique<VelmoraAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        // Out of the way of tests on the same display that rest the real
        // pointer on their own windows near the top left.
        editor->setTopLeftPosition (780, 380);
        editor->setVisible (true);
        editor->toFront (true);
        runMessageLoopFor (30);
    }

    tarvel::presets::PresetComboBox& box() { return editor->getPresetBox(); }

    // Picks an item as a user would: open the popup, wait for its window, click, then let the
    // choice take effect. The occurrence counts from zero among items with the same text, which
    // tells a factory preset from a user preset of the same name. A failed ASSERT leaves this
    // helper only, and the calling test goes on.
    void choose (const juce::String& item, int occurrence = 0)
    {
        box().showPopup();
        ASSERT_TRUE (waitForMenu());
        ASSERT_TRUE (chooseMenuItemAndWait (item, occurrence));
        runMessageLoopFor (50);
    }

    // Declared before the editor, which holds on to it: members are destroyed in reverse order, so
    // the processor outlives the editor even without the explicit reset.
    VelmoraAudioProcessor processor;
    std::unique_ptr<VelmoraAudioProcessorEditor> editor;
};

TEST_F (EditorPresetBoxTest, BoxHoldsTheFactoryPresetsAndShowsTheRememberedUserPreset)
{
    // Written before the editor is built, so the checks below show what construction alone takes
    // over. The record holds both program index 1 and a name. The name wins: the box shows
    // "Remembered" with selected id 0, not id 2.
    processor.shownPreset.set (1, "Remembered");
    openEditor();

    // Factory items have ids 1 to 6, one more than their program index, because id 0 means that
    // nothing is selected. User items start at 10000, well clear of them.
    ASSERT_EQ (box().getNumItems(), 6);
    EXPECT_EQ (box().getItemId (0), 1);
    EXPECT_EQ (box().getItemText (5), "Pumpy Multi");
    EXPECT_EQ (box().getTextWhenNothingSelected(), "PRESETS");
    EXPECT_EQ (box().manager, &editor->getPresetManager());
    EXPECT_EQ (box().firstUserItemId, 10000);
    EXPECT_EQ (box().getSelectedId(), 0);
    EXPECT_EQ (box().getText(), "Remembered");
    EXPECT_EQ (editor->getPresetManager().shownUserPresetName, "Remembered");
}

// One row sets the processor's current program and its record of the shown preset (index and user
// name), then gives the selected id, text and reapply id that the box must end up with. The name
// must not be null, as PrintTo reads its first character.
struct SyncCase
{
    int currentProgram;
    int index;
    const char* name;
    int selected;
    const char* text;
    int mark;
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// SyncCase; otherwise a failure would print the raw bytes of the struct. The first row prints as
// "program2_shown4_Mine", the second as "program0_shown-1_none".
void PrintTo (const SyncCase& c, std::ostream* out)
{
    *out << "program" << c.currentProgram << "_shown" << c.index << "_" << (*c.name != 0 ? c.name : "none");
}

class EditorSyncTest : public EditorPresetBoxTest,
                       public ::testing::WithParamInterface<SyncCase>
{
};

TEST_P (EditorSyncTest, ShowsTheProcessorsRecord)
{
    const auto& c = GetParam();
    openEditor();
    // The program has to be set before the record, because a program change updates the record
    // itself and would wipe the index and name of the row.
    processor.setCurrentProgram (c.currentProgram);
    processor.shownPreset.set (c.index, c.name);

    editor->syncPresetBox();
    EXPECT_EQ (box().getSelectedId(), c.selected);
    EXPECT_EQ (box().getText(), c.text);
    EXPECT_EQ (box().getReapplyItemId(), c.mark);
}

// A user name beats both numbers. Without one, a valid index selects index + 1. Index -1, or 6
// with only items 0 to 5, falls back to the current program: program 3 gives id 4, while program 0
// leaves the box empty. The reapply id is set where the shown index differs from the current
// program (4 against 2 gives 3) and for program 0 shown as index 0 (gives 1); when both are 2 it
// stays 0.
INSTANTIATE_TEST_SUITE_P (Cases,
                          EditorSyncTest,
                          ::testing::Values (SyncCase { 2, 4, "Mine", 0, "Mine", 0 },
                                             SyncCase { 0, -1, "", 0, "", 0 },
                                             SyncCase { 3, -1, "", 4, "Mastering Gentle", 0 },
                                             SyncCase { 3, 6, "", 4, "Mastering Gentle", 0 },
                                             SyncCase { 2, 2, "", 3, "Bass Tightener", 0 },
                                             SyncCase { 0, 0, "", 1, "Default", 1 },
                                             SyncCase { 4, 2, "", 3, "Bass Tightener", 3 }));

TEST_F (EditorPresetBoxTest, FactoryChoiceAppliesItsProgram)
{
    openEditor();
    // Moved off the program's value of 6 first, so that reading 6 afterwards proves the choice
    // wrote the parameter.
    setPlain (processor, "band5_ratio", 2.0f);

    choose ("Vocal De-Ess");
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_on"), 0.0f);
    EXPECT_FLOAT_EQ (getPlain (processor, "band5_ratio"), 6.0f);
    EXPECT_FLOAT_EQ (getPlain (processor, "xover4"), 5000.0f);
    EXPECT_EQ (box().getSelectedId(), 2);

    // Choosing it again after an edit applies it again.
    setPlain (processor, "band5_ratio", 3.0f);
    choose ("Vocal De-Ess");
    EXPECT_FLOAT_EQ (getPlain (processor, "band5_ratio"), 6.0f);
    // Both choices count as program changes, although the second one left the program number at 1.
    // This is what tells a reapplied preset from an ignored click.
    EXPECT_EQ (processor.shownPreset.programChangeCount.load(), 2);

    // A frame compares the box with the processor's record. It must find them in agreement here
    // and keep the selection made through the menu.
    editor->updateFrame (16.0);
    EXPECT_EQ (box().getSelectedId(), 2);
}

TEST_F (EditorPresetBoxTest, UserPresetLoadShowsItsNameAndAFactoryItemOfTheSameNameStillApplies)
{
    processor.setCurrentProgram (2);
    // The ratio 1.5 goes into the user preset saved below, and 9 then overwrites it. Reading 1.5
    // later therefore means the user preset was loaded, while 5 means the factory program was.
    setPlain (processor, "band1_ratio", 1.5f);
    openEditor();
    ASSERT_EQ (box().getSelectedId(), 3);

    // A user preset named like the factory program that is current.
    ASSERT_TRUE (editor->getPresetManager().savePreset ("Bass Tightener", false).wasOk());
    setPlain (processor, "band1_ratio", 9.0f);

    // Occurrence 1 is the second item with this text, the user preset, since the factory items
    // come first. It shows by name alone, with selected id 0, even though program 2 has the same
    // name and is still current.
    choose ("Bass Tightener", 1);
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_ratio"), 1.5f);
    EXPECT_EQ (box().getText(), "Bass Tightener");
    EXPECT_EQ (box().getSelectedId(), 0);
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "Bass Tightener");

    editor->updateFrame (16.0);
    EXPECT_EQ (box().getSelectedId(), 0);
    EXPECT_EQ (box().getText(), "Bass Tightener");

    // The factory item has to apply although its text is already showing. It also has to clear the
    // user name in both the record and the manager, or the next frame would bring the name back.
    choose ("Bass Tightener", 0);
    EXPECT_FLOAT_EQ (getPlain (processor, "band1_ratio"), 5.0f);
    EXPECT_EQ (box().getSelectedId(), 3);
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());
    EXPECT_TRUE (editor->getPresetManager().shownUserPresetName.isEmpty());
}

TEST_F (EditorPresetBoxTest, FrameRefreshFollowsHostProgramChangesAndStateRestores)
{
    openEditor();
    // Puts the record, the manager and the box by hand into the state that loading a user preset
    // leaves, without needing a preset on disk.
    processor.shownPreset.setUserPresetName ("Mine");
    editor->getPresetManager().shownUserPresetName = "Mine";
    box().showPreset ("Mine", 0, false);

    // The change comes from outside the box, as from a host, so only the frame that follows can
    // bring it in. Program 4 must end up as id 5, with the user name gone.
    processor.setCurrentProgram (4);
    editor->updateFrame (16.0);
    EXPECT_EQ (box().getSelectedId(), 5);
    EXPECT_TRUE (editor->getPresetManager().shownUserPresetName.isEmpty());

    VelmoraAudioProcessor other;
    // Index -1 with a name stands for a user preset and no factory item. Restoring this state on
    // top of program 4 shows that the name travels with the saved state and replaces the shown
    // program.
    other.shownPreset.set (-1, "From elsewhere");
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    editor->updateFrame (16.0);
    EXPECT_EQ (box().getSelectedId(), 0);
    EXPECT_EQ (box().getText(), "From elsewhere");
    EXPECT_EQ (editor->getPresetManager().shownUserPresetName, "From elsewhere");

    // Nothing changed since: the next frames leave the box alone.
    editor->updateFrame (16.0);
    EXPECT_EQ (box().getText(), "From elsewhere");
}

TEST_F (EditorPresetBoxTest, BoxShowsWhatSaveRenameAndDeleteLeaveShown)
{
    openEditor();
    choose ("Vocal De-Ess");
    ASSERT_EQ (box().getText(), "Vocal De-Ess");

    // Walks two menu levels. Choosing the parent item opens a second menu window, so the helper
    // waits until two are up before it picks the item inside. The wait for closing belongs to that
    // last pick only.
    const auto chooseInSubmenu = [this] (const juce::String& submenu, const juce::String& item)
    {
        box().showPopup();
        ASSERT_TRUE (waitForMenu());
        ASSERT_TRUE (chooseMenuItem (submenu));
        ASSERT_TRUE (waitForMenu (2));
        ASSERT_TRUE (chooseMenuItemAndWait (item));
        runMessageLoopFor (50);
    };

    // Answers the open dialog. An empty text skips the typing, which serves the delete dialog,
    // where there is only a button to press.
    const auto answer = [] (const juce::String& typed, const juce::String& button)
    {
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        if (typed.isNotEmpty())
            ASSERT_TRUE (typeIntoAlert (*alert, typed));
        ASSERT_TRUE (pressAlertButton (*alert, button));
        runMessageLoopFor (50);
    };

    choose ("Save preset...");
    answer ("My Vocal", "Save");
    EXPECT_EQ (box().getText(), "My Vocal");
    EXPECT_EQ (box().getSelectedId(), 0);
    saveSnapshot (*editor, "box-after-save.png");

    // The menu now ticks the saved preset only.
    box().showPopup();
    ASSERT_TRUE (waitForMenu());
    // Compares in both directions: the saved preset must be ticked, and the factory item chosen
    // before it must have lost its tick.
    for (const auto& item : menuItems (*findMenuWindows().front()))
        EXPECT_EQ (item.ticked, item.text == "My Vocal") << item.text;
    dismissMenus();

    chooseInSubmenu ("Rename preset", "My Vocal");
    answer ("Our Vocal", "Rename");
    EXPECT_EQ (box().getText(), "Our Vocal");

    // Renaming another preset leaves the shown one.
    ASSERT_TRUE (editor->getPresetManager().savePreset ("Other", false).wasOk());
    // Names "Our Vocal" as the shown preset again, whatever the direct save of "Other" left there.
    // Otherwise the rename below might hit the shown preset and test the wrong case.
    editor->getPresetManager().shownUserPresetName = "Our Vocal";
    box().showShownUserPreset();
    chooseInSubmenu ("Rename preset", "Other");
    answer ("Another", "Rename");
    EXPECT_EQ (box().getText(), "Our Vocal");

    // The record still holds the factory choice made at the start, so deleting the shown user
    // preset uncovers "Vocal De-Ess" again instead of leaving the box empty.
    chooseInSubmenu ("Delete preset", "Our Vocal");
    answer ({}, "Delete");
    EXPECT_EQ (box().getText(), "Vocal De-Ess") << "with no user preset shown, the box shows the processor's record";
    EXPECT_NE (box().getSelectedId(), 0);
    EXPECT_TRUE (editor->getPresetManager().shownUserPresetName.isEmpty());
    saveSnapshot (*editor, "box-after-delete.png");
}

TEST_F (EditorPresetBoxTest, ClosingTheEditorWithADialogOpenLeavesNothingBehind)
{
    openEditor();
    choose ("Save preset...");
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    ASSERT_TRUE (typeIntoAlert (*alert, "Never"));
    saveSnapshot (*editor, "editor-with-box.png");

    // Closes the editor under its own dialog. The first checks run before the message loop does,
    // so the dialog must go with the editor and not in a later callback.
    editor.reset();
    EXPECT_EQ (countAlertWindows(), 0);
    EXPECT_EQ (findOpenAlert(), nullptr);

    // Gives late callbacks of the dialog time to run without their editor. None may open an alert
    // again or save "Never"; the fixture emptied the folders, so an empty list proves it.
    runMessageLoopFor (100);
    EXPECT_EQ (countAlertWindows(), 0);
    EXPECT_TRUE (tarvel::presets::getPresetStore (makePresetContext (processor)).listPresets().empty());

    // The processor lives on and opens a new editor as before.
    openEditor();
    EXPECT_EQ (box().getNumItems(), 6);
}
//==============================================================================
/** The editor in a real window on a desktop with a window manager; dialogs
    answered by typing on the display's keyboard, as a person would. */
class EditorDialogsRealFocus : public EditorPresetBoxTest
{
public:
    EditorDialogsRealFocus()
    {
        editor = std::make_unique<VelmoraAudioProcessorEditor> (processor);
        driver = std::make_unique<GuiDriver> (*editor, 0);
        // twm gives the focus to the window under the pointer whenever the
        // pointer crosses into one, as windows open and close around it. Rest
        // it where a person's would be: on the window, in the middle, where
        // its dialogs open.
        const auto centre = editor->getScreenBounds().getCentre();
        movePointerTo (centre.x, centre.y);
        runMessageLoopFor (100);
    }

    ~EditorDialogsRealFocus() override
    {
        // Closes the driver before the editor it refers to, and the editor while the window
        // manager still runs. The base destructor would come too late for that, as this class's
        // members are gone by then.
        dismissMenus();
        driver.reset();
        editor.reset();
    }

    /** Waits for the name dialog and for its name field to take the keyboard
        focus, as a person waits for the dialog to appear before typing. */
    juce::TextEditor* waitForNameField()
    {
        auto* alert = waitForAlert();
        if (alert == nullptr)
            return nullptr;

        auto* field = alert->getTextEditor ("name");
        if (field != nullptr)
            runMessageLoopUntil ([field]
                                 { return field->hasKeyboardFocus (false); },
                                 2000);
        // Returned even when the focus has not come within two seconds, so callers check the focus
        // themselves. Null means that there is no dialog or no field called "name".
        return field;
    }

    /** Types a name and Return on the display's keyboard; true once the dialog closed. */
    static bool typeAndConfirm (const std::string& name)
    {
        // Return is pressed only if the typing went through, so a half-typed name is not
        // confirmed.
        if (! typeOnDisplay (name) || ! pressKeyOnDisplay ("Return"))
            return false;

        return runMessageLoopUntil ([]
                                    { return findOpenAlert() == nullptr; },
                                    3000);
    }

    // Members are built before the constructor body runs, so the window manager is up before the
    // editor's window opens and can manage it from the start.
    ScopedWindowManager windowManager;
    std::unique_ptr<GuiDriver> driver;
};

TEST_F (EditorDialogsRealFocus, TheNameFieldOfSaveAndRenameTakesTheTypingAtOnce)
{
    // Without a window manager no window is given the focus in the way the test relies on, and the
    // focus checks below would fail for the wrong reason.
    ASSERT_TRUE (windowManager.isRunning());

    choose ("Save preset...");
    auto* field = waitForNameField();
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the save dialog's name field has no keyboard focus";
    ASSERT_TRUE (typeAndConfirm ("Night Bus"));
    runMessageLoopFor (50);
    EXPECT_EQ (box().getText(), "Night Bus") << "the typing did not reach the name";

    box().showPopup();
    ASSERT_TRUE (waitForMenu());
    ASSERT_TRUE (chooseMenuItem ("Rename preset"));
    ASSERT_TRUE (waitForMenu (2));
    ASSERT_TRUE (chooseMenuItemAndWait ("Night Bus"));
    field = waitForNameField();
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the rename dialog's name field has no keyboard focus";
    EXPECT_EQ (field->getText(), "Night Bus");
    // The range leaves out its end: "Night Bus" has nine characters, so 0 to 9 is the whole name.
    // With no selection, the typing below would be added to the old name instead of replacing it.
    EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, 9)) << "the old name is not selected";
    saveSnapshot (*findOpenAlert(), "rename-dialog-focused.png");

    // The selected old name gives way to what is typed.
    ASSERT_TRUE (typeAndConfirm ("Day Bus"));
    runMessageLoopFor (50);
    EXPECT_EQ (box().getText(), "Day Bus");
}
} // namespace
