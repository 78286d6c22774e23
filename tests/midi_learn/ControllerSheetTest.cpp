/*
 * Tests the sheet that maps MIDI controllers to parameters, mostly through a real processor and
 * editor with a fake MIDI backend. A test puts mappings into the engine, opens the sheet, then
 * reads back its rows, fields, words and status text. Mappings set behind an open sheet's back are
 * followed by refresh (false), and clicks need the message loop to run before their effect is
 * checked. Two tests build the sheet by hand over a minimal processor, for cases that the real
 * editor and its parameters do not give.
 */
#include "midi_learn/ControllerSheet.h"
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/FakeMidiBackend.h"
#include "support/LockHeldElsewhere.h"
#include "support/MessageLoop.h"
#include "support/MidiMappings.h"
#include "support/MinimalProcessor.h"
#include "support/ParameterRecorder.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;
using tarvel::midi::ControllerSheet;
using tarvel::midi::ControllerWord;
using tarvel::midi::Mapping;
using tarvel::midi::MidiLearn;

/** An editor with no size limits of its own. */
struct PlainEditor : juce::AudioProcessorEditor
{
    explicit PlainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
};

/** The sheet over a real Velmora editor, with MIDI inputs the test plugs in. */
class ControllerSheetTest : public ::testing::Test
{
protected:
    ControllerSheetTest()
    {
        // The backend is replaced before the editor exists, so that the sheet lists the inputs a
        // test plugs in and not those of the machine.
        engine().setDeviceBackend (backend);
        editor = std::make_unique<VelmoraAudioProcessorEditor> (processor);
        editor->setSize (1120, 800);
    }

    ~ControllerSheetTest() override
    {
        editor.reset();
        // The default lives in the shared settings, which outlast this processor. Left in place,
        // it would give the next test's new processor mappings that it did not ask for.
        orvan::ui::SharedSettings().setValue (processor.getMidiLearn().getDefaultKey(), juce::String());
    }

    MidiLearn& engine() { return processor.getMidiLearn(); }

    ControllerSheet& open()
    {
        editor->showControllerSheet();
        auto* sheet = editor->getControllerSheet();
        // The ASSERT macros work only in functions that return void, so this one has to be an
        // EXPECT.
        EXPECT_NE (sheet, nullptr);
        return *sheet;
    }

    // A failed assertion here leaves only this helper; the calling test carries on, with the
    // parameter's ID in its output.
    void map (const Mapping& m) { ASSERT_TRUE (engine().setMapping (m)) << m.parameter; }

    /** The list's row component for a parameter, as the list shows it now. */
    ControllerSheet::Row* rowFor (ControllerSheet& sheet, const juce::String& parameterId)
    {
        // The list numbers its rows as getRows() orders them. It keeps components only for rows in
        // or near view, so null can mean scrolled out of sight as well as filtered out. Look the
        // row up again after a change, as the list reuses its components.
        const auto& rows = sheet.getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].parameterId == parameterId)
                return dynamic_cast<ControllerSheet::Row*> (sheet.getControlList().getComponentForRowNumber ((int) i));
        return nullptr;
    }

    // Gives the place in the rows now listed, or -1 when the control is unknown or filtered out.
    // Mapping or filtering moves rows, so an index is good only until the next such change.
    static int indexOf (const ControllerSheet& sheet, const juce::String& parameterId)
    {
        const auto& rows = sheet.getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].parameterId == parameterId)
                return (int) i;
        return -1;
    }

    // Members are destroyed in reverse order, so the processor goes before the backend its engine
    // was given, and the editor before the processor it shows. Keep this order when adding
    // members.
    FakeBackend backend;
    VelmoraAudioProcessor processor;
    std::unique_ptr<VelmoraAudioProcessorEditor> editor;
};

//==============================================================================
TEST_F (ControllerSheetTest, LaysOutBothArrangementsByTheScale)
{
    auto& sheet = open();
    ASSERT_EQ (sheet.getBounds(), juce::Rectangle<int> (0, 0, 1120, 800));
    const auto& a = sheet.getAreas();
    EXPECT_EQ (sheet.getStyle().scale, 1.0f);
    // The panel leaves 120 free on every side: 1120 - 240 = 880 and 800 - 240 = 560. The body is
    // inset by 24 at each side, 880 - 48 = 832, and starts under the close word at 120 + 52 = 172.
    EXPECT_EQ (a.panel, juce::Rectangle<int> (120, 120, 880, 560));
    EXPECT_EQ (sheet.getCloseWord().getHeight(), 52);
    EXPECT_EQ (sheet.getBodyViewport().getBounds(), juce::Rectangle<int> (144, 172, 832, 500));
    EXPECT_TRUE (sheet.usesTwoColumns());
    // These are positions inside the 832 wide body. The list takes 551, a gap of 24 leads to the
    // divider at 575, and the devices run from 600 to the edge: 832 - 600 = 232. The search field
    // ends 12 short of the list, at 539.
    EXPECT_EQ (sheet.getDividerX(), 575);
    EXPECT_EQ (sheet.getDeviceViewport().getX(), 600);
    EXPECT_EQ (sheet.getDeviceViewport().getWidth(), 232);
    EXPECT_EQ (sheet.getControlList().getBounds().getX(), 0);
    EXPECT_EQ (sheet.getControlList().getWidth(), 551);
    EXPECT_EQ (sheet.getSearchField().getBounds(), juce::Rectangle<int> (0, 20, 539, 32));
    EXPECT_EQ (sheet.getControlList().getHeight() % 32, 0) << "whole rows only";
    EXPECT_EQ (sheet.getColumns().rangeWidth, 92);

    // Both sides shrink by the same factor, 924 / 1120 = 660 / 800 = 0.825. The margin becomes 120
    // x 0.825 = 99, and the inset of 24 becomes 19.8, rounded to 20, so the body is 726 - 40 = 686
    // wide.
    editor->setSize (924, 660);
    EXPECT_FLOAT_EQ (sheet.getStyle().scale, 0.825f);
    EXPECT_EQ (sheet.getAreas().panel, juce::Rectangle<int> (99, 99, 726, 462));
    EXPECT_EQ (sheet.getBodyViewport().getWidth(), 686);
    EXPECT_EQ (sheet.getCloseWord().getHeight(), 43);
    EXPECT_EQ (sheet.getBodyViewport().getHeight(), 412);
    EXPECT_TRUE (sheet.usesTwoColumns());

    // Below and above the limits the scale is clamped; 0.75 rounds halves to even.
    editor->setSize (600, 420);
    EXPECT_FLOAT_EQ (sheet.getStyle().scale, 0.75f);
    // 6 x 0.75 = 4.5 goes down to 4 and 14 x 0.75 = 10.5 down to 10, while 7.5 goes up to 8.
    // Ordinary rounding would give 5 and 11 for the first two and shift the layout by a pixel.
    EXPECT_EQ (sheet.px (6), 4);
    EXPECT_EQ (sheet.px (14), 10);
    EXPECT_EQ (sheet.px (10), 8) << "7.5 rounds to 8";
    // 2600 / 1120 is about 2.32 and 1800 / 800 is 2.25, so both are above the upper limit of 2.
    editor->setSize (2600, 1800);
    EXPECT_FLOAT_EQ (sheet.getStyle().scale, 2.0f);

    // A small sheet: one column, narrowed for its scrollbar when it scrolls.
    editor->setSize (500, 400);
    EXPECT_FALSE (sheet.usesTwoColumns());
    EXPECT_EQ (sheet.getDividerX(), -1);
    const auto iw = sheet.getBodyViewport().getWidth();
    EXPECT_EQ (iw, 416);
    ASSERT_GT (sheet.getBody().getHeight(), sheet.getBodyViewport().getHeight());
    // The body gives up the scrollbar's thickness and a gap of px (6), which is 4 at this scale,
    // so that its content does not run under the bar.
    EXPECT_EQ (sheet.getBody().getWidth(), iw - sheet.getBodyViewport().getScrollBarThickness() - sheet.px (6));
    EXPECT_EQ (sheet.getControlList().getHeight(), 92 * sheet.getControlList().getRowHeight()) << "the whole list, the body scrolls";

    // An editor smaller than the margins must still leave a panel of at least one pixel each way,
    // not a negative size.
    editor->setSize (10, 10);
    EXPECT_GE (sheet.getAreas().panel.getWidth(), 1);
    EXPECT_GE (sheet.getAreas().panel.getHeight(), 1);
}

TEST_F (ControllerSheetTest, DeviceRowsFollowTheRoomTheMappingEditorLeaves)
{
    // Ten inputs and the Off word make eleven device words, more than the column can show, so the
    // height checked below is set by the room and not by the number of devices.
    for (int i = 0; i < 10; ++i)
        backend.plugIn (("Keys " + juce::String (i)).toRawUTF8(), ("id" + juce::String (i)).toRawUTF8());
    map (mapping ("band1_thresh", 7));
    // This control is boolean, so selecting it brings the Follow and Toggle words into use. That
    // extra row is what takes space from the device list.
    map (mapping ("band1_solo", 20));

    auto& sheet = open();
    ASSERT_EQ (sheet.getDeviceWords().size(), 11u);
    EXPECT_EQ (sheet.getDeviceViewport().getHeight(), 3 * 28);

    sheet.selectControl ("band1_thresh");
    EXPECT_EQ (sheet.getDeviceViewport().getHeight(), 3 * 28) << "no button row for a knob";

    sheet.selectControl ("band1_solo");
    ASSERT_TRUE (sheet.getToggleWord().isEnabled());
    EXPECT_EQ (sheet.getDeviceViewport().getHeight(), 2 * 28) << "the button row takes one, and never fewer than two";

    EXPECT_EQ (sheet.getDeviceWords().front()->getButtonText(), "Off");
    // Off stands at index 0, which moves each input up by one: index 1 is Keys 0 and index 3 is
    // Keys 2.
    EXPECT_EQ (sheet.getDeviceWords()[3]->getButtonText(), "Keys 2");
}

TEST_F (ControllerSheetTest, TheDefaultWordsTakeTheirPlaceOnlyWhenTheyApply)
{
    auto& sheet = open();
    EXPECT_FALSE (sheet.getClearDefaultWord().isVisible());
    EXPECT_FALSE (sheet.getSaveDefaultWord().isEnabled()) << "nothing to save";
    // A word that does not apply gets empty bounds as well as being disabled, so the status text
    // can have its room.
    EXPECT_TRUE (sheet.getSaveDefaultWord().getBounds().isEmpty());
    const auto& status = sheet.getAreas().statusArea;
    // With neither default word placed, the text runs to 12 short of the right edge.
    EXPECT_EQ (sheet.getAreas().statusText.getWidth(), status.getWidth() - 12);

    map (mapping ("band1_thresh", 7));
    map (mapping ("band2_thresh", 8));
    sheet.refresh (false);
    ASSERT_TRUE (sheet.getSaveDefaultWord().isEnabled());
    EXPECT_EQ (sheet.getSaveDefaultWord().getRight(), status.getRight() - 12) << "at the right end without a default";

    sheet.saveDefault();
    EXPECT_TRUE (sheet.getHasDefault());
    EXPECT_EQ (sheet.getSheetMessage(), "Saved as the default for new instances.");
    EXPECT_EQ (engine().getStatus(), "Default saved for new instances");
    EXPECT_TRUE (sheet.getClearDefaultWord().isVisible());
    EXPECT_EQ (sheet.getClearDefaultWord().getRight(), status.getRight() - 12);
    // Clear takes the right end once a default exists, and Save moves to its left with a gap of
    // 20. The text to the left has to give way to both.
    EXPECT_EQ (sheet.getSaveDefaultWord().getRight(), sheet.getClearDefaultWord().getX() - 20);

    // A new instance with no state starts from the default, without its device.
    {
        // This second processor shares only the stored settings with the first, so whatever
        // mappings it shows must have come through the saved default.
        VelmoraAudioProcessor other;
        other.getMidiLearn().startListening ("band6_thresh");
        other.getMidiLearn().cancelListening();
        const auto copied = other.getMidiLearn().getMappings();
        ASSERT_EQ (copied.size(), 2u);
        EXPECT_EQ (copied[0], mapping ("band1_thresh", 7));
        EXPECT_EQ (copied[1], mapping ("band2_thresh", 8));
        EXPECT_EQ (other.getMidiLearn().getStoredDevice(), "");
    }

    // Clearing concerns the stored default alone. Mappings already held by a running instance are
    // not taken back, as the last check shows.
    sheet.clearDefault();
    EXPECT_FALSE (sheet.getHasDefault());
    EXPECT_EQ (sheet.getSheetMessage(), "New instances start with nothing mapped.");
    EXPECT_EQ (engine().getStatus(), "Default cleared");
    EXPECT_FALSE (sheet.getClearDefaultWord().isVisible());
    EXPECT_EQ (engine().getMappings().size(), 2u) << "this instance keeps its mappings";
}

TEST (ControllerSheetWindowWords, SixWordsTooWideForTheColumnSplitThreeAndThree)
{
    MinimalProcessor processor;
    juce::AudioProcessorValueTreeState state (processor, nullptr, "p", { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f) });
    juce::CriticalSection lock;
    MidiLearn learn (state, &lock, "Test");
    PlainEditor editor (processor);
    editor.setSize (1120, 800);
    // The designed size given here is what the percentages refer to: 100 means 1120 x 800,
    // whatever size the editor has when the sheet is made.
    orvan::ui::EditorSize size (editor, "test", { 1120, 800 });

    // Wide words: a font four times the usual width.
    tarvel::midi::SheetStyle style;
    style.fontProvider = [] (int, float scale) { return juce::Font (13.0f * scale).withHorizontalScale (4.0f); };
    ControllerSheet sheet (learn, editor, size, style);
    // The sheet is added without being shown and is never opened in this test. Laying it out by
    // hand is enough for the word positions, and the size words are updated by explicit calls
    // further down.
    editor.addChildComponent (sheet);
    sheet.setBounds (editor.getLocalBounds());

    const auto words = sheet.getWindowSizeWords();
    ASSERT_EQ (words.size(), 6u) << "no limits and no known display: all six";
    EXPECT_EQ (words[0].first, 75);
    EXPECT_EQ (words[5].first, 160);
    EXPECT_EQ (words[0].second->getButtonText(), "75%");
    EXPECT_EQ (words[0].second->getShownText(), "75");

    const auto firstLine = words[0].second->getY();
    // The first three words share the top line and the other three sit one row, 28 pixels, lower.
    // A split of four and two would fail at index 3.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (words[(size_t) i].second->getY(), firstLine + (i < 3 ? 0 : 28)) << words[(size_t) i].first;
    EXPECT_EQ (sheet.getAreas().percentCell.getX(), words[2].second->getRight() + 6) << "the % follows the first line";

    // The 100 word is on only at exactly the designed size.
    sheet.updateWindowSizeWords();
    EXPECT_TRUE (words[1].second->getToggleState());
    // One pixel more in width is enough to turn the 100 word off, as no tolerance is allowed.
    editor.setSize (1121, 800);
    sheet.updateWindowSizeWords();
    EXPECT_FALSE (words[1].second->getToggleState());
    // 1400 / 1120 and 1000 / 800 are both 1.25, so the next word lights up instead.
    editor.setSize (1400, 1000);
    sheet.updateWindowSizeWords();
    EXPECT_TRUE (words[2].second->getToggleState());
}

//==============================================================================
TEST_F (ControllerSheetTest, ListsEveryLearnableControlMappedFirstThenByName)
{
    auto& sheet = open();
    ASSERT_EQ (sheet.getControls().size(), 92u);
    ASSERT_EQ (sheet.getRows().size(), 92u);
    EXPECT_EQ (sheet.getSearchField().getTextToShowWhenEmpty(), "Search 92 controls");

    // The order of these two calls is not what puts Ratio 3 first; the mapped rows are sorted by
    // name, like the unmapped ones.
    map (mapping ("band3_ratio", 1, 0, 0.0f, 1.0f, true));
    map (mapping ("band1_thresh", 7, 0, 0.25f, 1.0f));
    sheet.refresh (false);

    const auto& rows = sheet.getRows();
    EXPECT_EQ (rows[0].parameterId, "band3_ratio") << "Ratio 3 before Threshold 1";
    EXPECT_EQ (rows[1].parameterId, "band1_thresh");
    EXPECT_TRUE (rows[0].isMapped && rows[1].isMapped && ! rows[2].isMapped);
    // Rows 0 and 1 are the mapped ones and row 2 is the first unmapped one, so the first pair
    // compared is 2 and 3. Starting earlier would compare across the two groups, where the name
    // order begins anew.
    for (size_t i = 3; i < rows.size(); ++i)
        EXPECT_LE (rows[i - 1].name.compareIgnoreCase (rows[i].name), 0) << rows[i - 1].name << " / " << rows[i].name;

    // One separator, under the last mapped row.
    int separators = 0;
    // Only the top rows are asked, because the list may have no component for those further down;
    // a missing one is skipped.
    for (size_t i = 0; i < 6; ++i)
        if (auto* row = rowFor (sheet, rows[i].parameterId))
            separators += row->getShowsSeparator() ? 1 : 0;
    EXPECT_EQ (separators, 1);
    ASSERT_NE (rowFor (sheet, "band1_thresh"), nullptr);
    EXPECT_TRUE (rowFor (sheet, "band1_thresh")->getShowsSeparator());

    // Filter: trimmed, by name or ID, ignoring case.
    struct Case
    {
        const char* query;
        size_t expected;
    };
    // Each query replaces the one before it. The second shows that outer blanks and case are
    // ignored, band1_det matches by ID alone, and the empty query must bring all 92 rows back
    // after a narrower one.
    for (const auto& c : { Case { "threshold 1", 1 }, Case { "  THRESHOLD 1 ", 1 }, Case { "band1_det", 2 }, Case { "solo", 6 }, Case { "", 92 }, Case { "zzz", 0 } })
    {
        sheet.getSearchField().setText (c.query, juce::sendNotification);
        runMessageLoopFor (10); // the field tells of its change by a message
        EXPECT_EQ (sheet.getRows().size(), c.expected) << "'" << c.query << "'";
    }
}

TEST (ControllerSheetControls, OnlyAutomatableRangedParametersAppearAndEqualNamesKeepTheirOrder)
{
    MinimalProcessor processor;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The IDs run against the order of creation on purpose. "gain" and "Gain" are equal when case
    // is ignored, so a sort that fell back on the ID would put "first" ahead of "second" and fail
    // below.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "second", 1 }, "gain", 0.0f, 1.0f, 0.5f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "hidden", 1 }, "Hidden", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f, juce::AudioParameterFloatAttributes().withAutomatable (false)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "first", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    juce::AudioProcessorValueTreeState state (processor, nullptr, "p", std::move (layout));
    juce::CriticalSection lock;
    MidiLearn learn (state, &lock, "Test");
    PlainEditor editor (processor);
    // At this size the sheet has one column, which the search field check needs, as the field is
    // dropped only in that arrangement.
    editor.setSize (500, 400);
    orvan::ui::EditorSize size (editor, "test", { 1120, 800 });
    ControllerSheet sheet (learn, editor, size, tarvel::midi::SheetStyle::getDefault());
    editor.addChildComponent (sheet);
    sheet.setBounds (editor.getLocalBounds());
    // This sheet belongs to no VelmoraAudioProcessorEditor, so the test has to open it itself; the
    // rows are read after that.
    ASSERT_TRUE (sheet.open());

    juce::StringArray ids;
    for (const auto& row : sheet.getRows())
        ids.add (row.parameterId);
    EXPECT_EQ (ids, juce::StringArray ({ "bypass", "second", "first" })) << "no hidden one; gain and Gain in parameter order";
    EXPECT_FALSE (sheet.getSearchField().isVisible()) << "one column with eight controls or fewer has no search";
    sheet.close();
}

TEST_F (ControllerSheetTest, RowsShowTheirMappingsAsWords)
{
    struct Case
    {
        Mapping m;
        const char *cc, *channel, *range;
    };
    // A 14-bit mapping pairs a CC with the one 32 above it, so CC 1 reads "1+33". Channel 0 stands
    // for any channel. Range ends are shown as percentages in their own order, so a reversed range
    // reads 100 to 0, and a toggle shows its mode in place of the range.
    const Case cases[] = {
        { mapping ("a", 1, 0, 0.25f, 1.0f, true), "1+33", "Any", "25 \xe2\x80\x93 100" },
        { mapping ("a", 7, 16, 1.0f, 0.0f), "7", "16", "100 \xe2\x80\x93 0" },
        { mapping ("a", 20, 3, 0.125f, 0.5f), "20", "3", "12.5 \xe2\x80\x93 50" },
        { mapping ("a", 64, 1, 0.0f, 1.0f, false, true), "64", "1", "Toggle" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ControllerSheet::Row::ccText (c.m), c.cc);
        EXPECT_EQ (ControllerSheet::Row::channelText (c.m), c.channel);
        EXPECT_EQ (ControllerSheet::Row::rangeText (c.m), juce::String::fromUTF8 (c.range));
    }

    // Mapped before the sheet opens, this control takes row 0. That makes row 1 the first unmapped
    // control, which the test uses further down.
    map (mapping ("band1_thresh", 1, 0, 0.25f, 1.0f, true));
    auto& sheet = open();
    auto* row = rowFor (sheet, "band1_thresh");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getTooltip(), juce::String::fromUTF8 ("Threshold 1 \xe2\x80\x94 14-bit: CC 1 coarse with CC 33 fine; select to edit"));
    EXPECT_EQ (row->getLearnWord().getTitle(), "Learn Threshold 1");
    EXPECT_TRUE (row->getRemoveWord().isEnabled());
    EXPECT_FALSE (row->getLearnWord().isVisible()) << "words show on a selected or hovered row only";
    auto* unmapped = rowFor (sheet, sheet.getRows()[1].parameterId);
    ASSERT_NE (unmapped, nullptr);
    EXPECT_FALSE (unmapped->getRemoveWord().isEnabled());
    EXPECT_TRUE (unmapped->getTooltip().endsWith ("choose Learn, then move a hardware control"));

    // The range column goes before the word columns narrow.
    editor->setSize (924, 660);
    EXPECT_GT (sheet.getColumns().rangeWidth, 0);
    EXPECT_EQ (sheet.getColumns().learnWidth, sheet.px (64));
    // This width and the next both sit at the lowest scale, 0.75. The step from px (64) = 48 to px
    // (56) = 42 therefore comes from the lack of room and not from a smaller scale.
    editor->setSize (420, 700);
    EXPECT_EQ (sheet.getColumns().rangeWidth, 0);
    EXPECT_EQ (sheet.getColumns().learnWidth, sheet.px (64));
    editor->setSize (340, 700);
    EXPECT_EQ (sheet.getColumns().rangeWidth, 0);
    EXPECT_EQ (sheet.getColumns().learnWidth, sheet.px (56));
    // The two word columns are placed from the right: the field's width less a gap of px (12) = 9
    // and less 2 x 42 = 84.
    EXPECT_EQ (sheet.getColumns().wordsX, sheet.getSearchField().getWidth() - sheet.px (12) - 2 * sheet.px (56));
}

TEST_F (ControllerSheetTest, SelectingLoadsTheEditorAndTheRowKeysLearnAndRemove)
{
    map (mapping ("band2_ratio", 21, 5, 0.0f, 1.0f, true));
    auto& sheet = open();

    // Selection and editing are separate: an unmapped control can be selected, for learning, while
    // the mapping editor stays empty and Apply stays off.
    sheet.selectControl ("band4_knee");
    EXPECT_EQ (sheet.getSelectedControlId(), "band4_knee");
    EXPECT_FALSE (sheet.getApplyWord().isEnabled()) << "an unmapped control is selected but not edited";
    EXPECT_TRUE (sheet.getAreas().mappingHeading.isEmpty());

    sheet.selectControl ("band2_ratio");
    EXPECT_TRUE (sheet.getApplyWord().isEnabled());
    EXPECT_FALSE (sheet.getAreas().mappingHeading.isEmpty());
    EXPECT_EQ (sheet.getCcField().getText(), "21");
    EXPECT_EQ (sheet.getChannelField().getText(), "5");
    // Range ends are stored from 0 to 1 but edited as percentages with one decimal, so 1.0 appears
    // as "100.0".
    EXPECT_EQ (sheet.getFromField().getText(), "0.0");
    EXPECT_EQ (sheet.getToField().getText(), "100.0");
    EXPECT_TRUE (sheet.getFourteenBitWord().getToggleState());
    EXPECT_FALSE (sheet.getSevenBitWord().getToggleState());
    EXPECT_FALSE (sheet.getToggleWord().isEnabled()) << "Toggle is for boolean controls";
    EXPECT_EQ (sheet.getControlList().getSelectedRow(), 0);

    // Return learns the selected row.
    const auto knee = indexOf (sheet, "band4_knee");
    // Selecting a row in the list must end in the same state as selectControl(), since the keys
    // act on the row selected in the list.
    sheet.getControlList().selectRow (knee);
    EXPECT_EQ (sheet.getSelectedControlId(), "band4_knee");
    sheet.getControlList().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (engine().getLearnTarget(), "band4_knee");
    EXPECT_EQ (sheet.getLearningId(), "band4_knee");
    ASSERT_NE (rowFor (sheet, "band4_knee"), nullptr);
    EXPECT_TRUE (rowFor (sheet, "band4_knee")->getIsLearning());
    EXPECT_TRUE (rowFor (sheet, "band4_knee")->getCancelWord().isVisible());
    EXPECT_FALSE (sheet.getStatusLine().text.isNotEmpty()) << "the learning row carries the message";

    rowFor (sheet, "band4_knee")->getCancelWord().triggerClick();
    // triggerClick() only posts a message, so the click has no effect until the loop has run. The
    // same holds for the other clicks in these tests.
    runMessageLoopFor (20);
    EXPECT_EQ (engine().getLearnTarget(), "");
    EXPECT_EQ (sheet.getLearningId(), "");

    // Delete removes a mapping, and ends a learn of that control.
    sheet.learn (sheet.getRows()[(size_t) indexOf (sheet, "band2_ratio")]);
    EXPECT_EQ (engine().getLearnTarget(), "band2_ratio");
    sheet.getControlList().selectRow (indexOf (sheet, "band2_ratio"));
    sheet.getControlList().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_TRUE (engine().getMappings().empty());
    EXPECT_EQ (engine().getLearnTarget(), "") << "removing the mapping being learned ends the learn";
    EXPECT_EQ (engine().getStatus(), "Mapping removed");
    EXPECT_TRUE (sheet.getMappingCopy().empty());

    // Delete on an unmapped row does nothing.
    sheet.getControlList().selectRow (0);
    sheet.getControlList().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (engine().getStatus(), "Mapping removed");
    // A row number past the end gives an empty name instead of reading outside the rows.
    EXPECT_EQ (sheet.getNameForRow (1000), "");
}

//==============================================================================
TEST_F (ControllerSheetTest, ApplyStoresTypedMappingsOrSaysWhy)
{
    map (mapping ("band1_thresh", 3));
    // The range is deliberately not 0 to 1, so that the Toggle part below can tell a kept range
    // from one that was reset.
    map (mapping ("band1_solo", 64, 1, 0.2f, 0.8f));
    auto& sheet = open();

    struct Case
    {
        const char* parameter;
        bool fourteenBit;
        const char *cc, *channel, *from, *to;
        const char* note;
    };
    // The literals are split after \x93 because a hex escape takes in every hex digit that
    // follows; joined, the digits of "31" would become part of the escape.
    const char* unusable = "Not a usable CC. 14-bit needs 0\xe2\x80\x93" "31;\n6, 38, 96\xe2\x80\x93" "101 and 120\xe2\x80\x93" "127 are reserved.";
    // Only the first case is valid. The next five fail on a single point each: 40 is above 31 for
    // 14-bit, channel 17 is above 16, CC 6 is reserved, 101 is above 100 percent, and "12." is not
    // a whole number. The last three have an empty or unreadable field.
    const Case cases[] = {
        { "band1_thresh", false, "7", "0", "100", "0", "Mapping updated." },
        { "band1_thresh", true, "40", "0", "0", "100", unusable },
        { "band1_thresh", false, "7", "17", "0", "100", unusable },
        { "band1_thresh", false, "6", "1", "0", "100", unusable },
        { "band1_thresh", false, "7", "1", "0", "101", unusable },
        { "band1_thresh", false, "12.", "1", "0", "100", "CC and channel must be whole numbers." },
        { "band1_thresh", false, "7", "1", "", "100", "Enter a number in each field." },
        { "band1_thresh", false, "7", "1", "1.2.3", "100", "Enter a number in each field." },
        { "band1_thresh", false, "", "1", "0", "100", "Enter a number in each field." },
    };

    for (const auto& c : cases)
    {
        // Every case selects the control again and fills all the fields, so nothing typed for one
        // case reaches the next. The texts are set without notification, which leaves
        // applyTypedMapping() as the only step that can change the note.
        sheet.selectControl (c.parameter);
        sheet.getFourteenBitWord().setToggleState (c.fourteenBit, juce::dontSendNotification);
        sheet.getCcField().setText (c.cc, false);
        sheet.getChannelField().setText (c.channel, false);
        sheet.getFromField().setText (c.from, false);
        sheet.getToField().setText (c.to, false);
        sheet.applyTypedMapping();
        EXPECT_EQ (sheet.getEditorNote(), juce::String::fromUTF8 (c.note)) << c.cc << " / " << c.channel << " / " << c.from << " / " << c.to;
    }

    // The first case stored {7, any channel, 1, 0}; later refusals changed nothing.
    const auto stored = engine().getMappings();
    ASSERT_EQ (stored.size(), 2u);
    // Setting a mapping again moves it to the end: band1_thresh was added first but now has index
    // 1. For the same reason the toggle applied below is read with back().
    EXPECT_EQ (stored[1], mapping ("band1_thresh", 7, 0, 1.0f, 0.0f));

    // Toggle mode: From and To are ignored and the range is kept.
    sheet.selectControl ("band1_solo");
    ASSERT_TRUE (sheet.getToggleWord().isEnabled());
    sheet.getToggleWord().triggerClick();
    runMessageLoopFor (20);
    ASSERT_TRUE (sheet.getToggleWord().getToggleState());
    EXPECT_FALSE (sheet.getFromField().isEnabled());
    EXPECT_FALSE (sheet.getToField().isEnabled());
    EXPECT_FALSE (sheet.getFourteenBitWord().isEnabled());
    EXPECT_EQ (sheet.getEditorNote(), "Toggle switches Off/On once per press; range is unused.\n7-bit only. Release does not switch.");
    // An empty From was refused in the cases above. In Toggle mode the field is not read, so Apply
    // succeeds and the stored 0.2 to 0.8 stays.
    sheet.getFromField().setText ({}, false);
    sheet.applyTypedMapping();
    EXPECT_EQ (sheet.getEditorNote(), "Mapping updated.");
    EXPECT_EQ (engine().getMappings().back(), mapping ("band1_solo", 64, 1, 0.2f, 0.8f, false, true));

    // Follow restores the range fields and the bit choice.
    sheet.getFollowWord().triggerClick();
    runMessageLoopFor (20);
    EXPECT_FALSE (sheet.getToggleWord().getToggleState());
    EXPECT_TRUE (sheet.getFollowWord().getToggleState());
    EXPECT_TRUE (sheet.getFromField().isEnabled());
    EXPECT_TRUE (sheet.getFourteenBitWord().isEnabled());

    // 14 on switches Toggle's partner words in step; "7" turns it off again.
    sheet.getFourteenBitWord().triggerClick();
    runMessageLoopFor (20);
    EXPECT_TRUE (sheet.getFourteenBitWord().getToggleState());
    // Called directly so that the 7 and 14 words agree at once, without waiting for the sheet to
    // do it.
    sheet.syncModeButtons();
    EXPECT_FALSE (sheet.getSevenBitWord().getToggleState());
    sheet.getSevenBitWord().triggerClick();
    runMessageLoopFor (20);
    EXPECT_FALSE (sheet.getFourteenBitWord().getToggleState());

    // Apply with nothing selected does nothing.
    sheet.selectControl ("nothing");
    sheet.applyTypedMapping();
    EXPECT_EQ (sheet.getEditorNote(), "");
}

TEST_F (ControllerSheetTest, ChoosingAndRescanningDevices)
{
    backend.plugIn ("Keys", "keys-1");
    // The state must have no Controller tree at this point, as the test is about choosing a device
    // creating one.
    ASSERT_FALSE (processor.parameters.state.getChildWithName ("Controller").isValid());
    auto& sheet = open();
    auto words = sheet.getDeviceWords();
    ASSERT_EQ (words.size(), 2u);
    EXPECT_TRUE (words[0]->getToggleState()) << "Off";
    EXPECT_EQ (sheet.getStatusText(), "Device off. Choose a device to learn from it.");
    EXPECT_EQ (sheet.getStatusLine().text, "Device off. Choose a device to learn from it.");
    EXPECT_TRUE (sheet.getStatusLine().dot);
    EXPECT_FALSE (sheet.getStatusLine().active);

    words[1]->triggerClick();
    runMessageLoopFor (20);
    const auto tree = processor.parameters.state.getChildWithName ("Controller");
    ASSERT_TRUE (MidiLearn::isControllerTree (tree)) << "a new tree takes the device";
    EXPECT_EQ (tree["device"].toString(), "keys-1");
    EXPECT_NE (backend.live, nullptr);
    // The engine has the device already, but the sheet takes over the new choice a little later,
    // so this waits instead of checking at once.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return sheet.getChosenDeviceId() == "keys-1"; }, 1000));
    EXPECT_TRUE (words[1]->getToggleState());
    EXPECT_FALSE (words[0]->getToggleState());

    backend.plugIn ("Pads", "pads-2");
    sheet.getRescanWord().triggerClick();
    runMessageLoopFor (20);
    // The words are fetched again because the rescan changed the list. The word for keys-1 stays
    // at index 1, since Off keeps the front and the new input joins at the end.
    words = sheet.getDeviceWords();
    ASSERT_EQ (words.size(), 3u);
    EXPECT_EQ (words[2]->getButtonText(), "Pads");
    EXPECT_EQ (words[2]->getProperties()[ControllerSheet::deviceProperty].toString(), "pads-2");
    EXPECT_TRUE (words[1]->getToggleState()) << "the chosen word is reused and stays on";
    sheet.close();
    // The device list is watched for the sheet's sake only, so closing has to stop it.
    EXPECT_FALSE (engine().isDeviceListWatched());
}

TEST_F (ControllerSheetTest, TheStatusLineSaysWhatTheSheetKnows)
{
    auto& sheet = open();
    // With no input plugged in there is nothing to choose, so the status text is the short one and
    // the line gives a hint on how to start instead.
    EXPECT_EQ (sheet.getStatusText(), "Device off.");
    auto line = sheet.getStatusLine();
    EXPECT_EQ (line.text, "Pick a control, then Learn. Or right-click a control on the plugin.");
    EXPECT_FALSE (line.dot);

    map (mapping ("band1_thresh", 7));
    sheet.refresh (false);
    EXPECT_EQ (sheet.getStatusLine().text, "") << "with a mapping the plain device-off text is not shown";

    backend.plugIn ("Keys", "keys-1");
    // Rescanning at once makes the new input known without waiting for the watch, which is tested
    // on its own just below.
    sheet.rescan();
    line = sheet.getStatusLine();
    EXPECT_EQ (line.text, "Device off. Choose a device to learn from it.");
    EXPECT_TRUE (line.dot);
    EXPECT_FALSE (line.active);

    // While the sheet shows, an input plugged in appears without a rescan, even with the input off.
    backend.plugIn ("Drums", "drums-3");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return sheet.getDeviceWords().size() == 3u; }, 3000));
    backend.pullOut ("drums-3");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return sheet.getDeviceWords().size() == 2u; }, 3000));

    // A learn may start while the device is off. It then waits for a device, and the message moves
    // to the learning row so that it is not shown twice.
    sheet.learn (sheet.getRows()[0]);
    EXPECT_EQ (sheet.getStatusText(), "Choose a device to begin learning.");
    EXPECT_EQ (sheet.getStatusLine().text, "") << "the row says it";

    sheet.getDeviceWords()[1]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sheet.getChosenDeviceId() == "keys-1"; }, 1000));
    sheet.cancelLearn();
    // A chosen device that has sent nothing shows its dot unlit; the dot turns active only after
    // the message sent below.
    line = sheet.getStatusLine();
    EXPECT_EQ (line.text, "Nothing received");
    EXPECT_TRUE (line.dot);
    EXPECT_FALSE (line.active);

    sheet.learn (sheet.getRows()[0]);
    // The arguments are channel, CC and value, as the text "CC 9, channel 3" below confirms.
    backend.send (3, 9, 100);
    // The condition refreshes the sheet on every try, because the engine finishes the learn by
    // itself and the sheet has to copy that result before its learning ID empties.
    ASSERT_TRUE (runMessageLoopUntil ([&] { sheet.refresh (false); return sheet.getLearningId().isEmpty(); }, 1000));
    line = sheet.getStatusLine();
    EXPECT_EQ (line.text, "Bound: CC 9, channel 3");
    EXPECT_TRUE (line.active);
}

TEST_F (ControllerSheetTest, ARefreshWithTheLockTakenKeepsWhatTheSheetShows)
{
    map (mapping ("band1_thresh", 7));
    auto& sheet = open();
    ASSERT_EQ (sheet.getMappingCopy().size(), 1u);
    // Added before the lock is taken, so the engine holds two mappings while the sheet still has
    // its copy of one.
    map (mapping ("band2_thresh", 8));
    {
        const LockHeldElsewhere held (processor.processorLock);
        // The refresh must neither wait for the lock nor empty the list: it gives up for this
        // round and keeps the old copy. The lock is released at the end of the scope, and the next
        // refresh catches up.
        sheet.refresh (false);
        EXPECT_EQ (sheet.getMappingCopy().size(), 1u);
        EXPECT_TRUE (sheet.getRows()[0].isMapped && ! sheet.getRows()[1].isMapped);
    }
    sheet.refresh (false);
    EXPECT_EQ (sheet.getMappingCopy().size(), 2u);
}

TEST_F (ControllerSheetTest, OpensFromTheMenuAndFromAKnobAndReusesItself)
{
    // The menu is never shown; its item is found by text and its action called directly. If the
    // text were changed, no sheet would be made and the assertion below would stop the test.
    const auto menu = editor->buildOptionsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Controller...")
            it.getItem().action();
    auto* sheet = editor->getControllerSheet();
    ASSERT_NE (sheet, nullptr);
    EXPECT_TRUE (sheet->isVisible());
    EXPECT_EQ (sheet->getParentComponent(), editor.get());
    EXPECT_EQ (sheet->getStyle().accent, editor->getVlmLookAndFeel().getAccent());
    sheet->close();
    EXPECT_FALSE (sheet->isVisible());

    // A knob's open wheel burst ends before the sheet shows.
    auto& ratio = editor->getBandGroup (0).knobs[BandControlGroup::ratio]->getSlider();
    ParameterRecorder recorder (*processor.parameters.getParameter ("band1_ratio"));
    // One wheel step leaves the parameter's change gesture open for further steps. Opening the
    // sheet has to end it, or the host would see a gesture that lasts as long as the sheet is up.
    ratio.stepValue (1, false);
    ASSERT_TRUE (ratio.isWheelBurstOpen());

    // From a knob's menu: the sheet opens, learns and selects the control within a tick.
    editor->selectBand (3);
    auto& threshold = editor->getBandGroup (3).knobs[BandControlGroup::threshold]->getSlider();
    auto knobMenu = threshold.createControllerMenu();
    for (juce::PopupMenu::MenuItemIterator it (knobMenu); it.next();)
        if (it.getItem().text == "Learn controller")
            it.getItem().action();
    EXPECT_FALSE (ratio.isWheelBurstOpen());
    ASSERT_FALSE (recorder.events.empty());
    EXPECT_EQ (recorder.events.back(), ParameterRecorder::end);

    EXPECT_EQ (editor->getControllerSheet(), sheet) << "reused";
    EXPECT_TRUE (sheet->isVisible());
    EXPECT_EQ (engine().getLearnTarget(), "band4_thresh");
    EXPECT_EQ (sheet->getStyle().accent, editor->getVlmLookAndFeel().getAccent()) << "the new band's accent";
    // The learn starts at once, but the selection follows on the sheet's next tick, hence the
    // short wait.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sheet->getSelectedControlId() == "band4_thresh"; }, 150));
    const auto index = indexOf (*sheet, "band4_thresh");
    EXPECT_EQ (sheet->getControlList().getSelectedRow(), index);
    const auto rowTop = index * sheet->getControlList().getRowHeight();
    const auto view = sheet->getControlList().getViewport()->getViewArea();
    // The whole row has to lie within the visible part of the list, so a row cut off at the top or
    // bottom counts as a failure.
    EXPECT_TRUE (view.getY() <= rowTop && rowTop + sheet->getControlList().getRowHeight() <= view.getBottom()) << "scrolled into view";

    // Closing ends the learn; keys reach the sheet before anything else.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('s')));
    EXPECT_FLOAT_EQ (processor.parameters.getParameter ("band4_solo")->getValue(), 0.0f) << "S does nothing while the sheet shows";
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (sheet->isVisible());
    EXPECT_EQ (engine().getLearnTarget(), "");
}

TEST_F (ControllerSheetTest, PressesOnTheBackdropCloseAndOnThePanelDoNot)
{
    auto& sheet = open();
    // A learn is running before each press, so the test can tell a press that closes the sheet,
    // and ends the learn, from one that leaves both alone.
    sheet.learn (sheet.getRows()[0]);
    ASSERT_NE (engine().getLearnTarget(), "");

    const auto press = [&sheet] (juce::Point<float> p)
    {
        // The event is built by hand with the sheet as its component, so the position is in the
        // sheet's own coordinates, the same ones the panel's bounds use.
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &sheet, &sheet, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        sheet.mouseDown (e);
    };

    press (sheet.getAreas().panel.getCentre().toFloat());
    EXPECT_TRUE (sheet.isVisible());
    EXPECT_NE (engine().getLearnTarget(), "");

    // At this editor size the panel starts at 120, 120, so a press at 20, 20 lands on the
    // backdrop.
    press ({ 20.0f, 20.0f });
    EXPECT_FALSE (sheet.isVisible());
    EXPECT_EQ (engine().getLearnTarget(), "") << "the learn ends with the sheet";
}

} // namespace
