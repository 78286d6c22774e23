#pragma once

#include "midi_learn/MidiLearn.h"
#include "midi_learn/SheetStyle.h"
#include "ui_kit/EditorSize.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvel::midi
{
/**
    The editor's overlay for mapping hardware controllers: a dimmed backdrop
    over the whole window with one panel holding the list of learnable
    controls (left), the MIDI input, the window size and the typed mapping
    editor (right, or below in one scrolling column when the window is small),
    and the per-user default.

    The editor creates it on first use and keeps it; afterwards it is shown
    and hidden. While shown it refreshes itself from the engine every 100 ms,
    only ever trying the processor lock. Message thread only.
*/
class ControllerSheet : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::ListBoxModel,
                        public juce::Timer
{
public:
    /** A learnable control. */
    struct Control
    {
        juce::String parameterId;
        juce::String name;
    };

    /** One row of the list. */
    struct RowEntry
    {
        juce::String parameterId;
        juce::String name;
        bool isMapped = false;
        Mapping mapping;
    };

    /** Column positions shared by the heads and the rows, in body pixels. */
    struct Columns
    {
        int nameX = 0, nameWidth = 0, ccX = 0, channelX = 0, rangeX = 0, rangeWidth = 0, wordsX = 0, learnWidth = 0, removeWidth = 0;
    };

    /** The rectangles the layout leaves for painting. Panel and title are in
        the sheet's coordinates, the rest in the body's. */
    struct Areas
    {
        juce::Rectangle<int> panel, title, heads, statusArea, statusText, inputHeading, windowSizeHeading, mappingHeading, nameLine,
            fieldsBlock, bitsCell, buttonCell, percentCell, windowSizeNote, noDeviceLine, editorNote;
    };

    class Body;
    class Row;

    ControllerSheet (MidiLearn& engine, juce::AudioProcessorEditor& editor, orvan::ui::EditorSize& editorSize, const SheetStyle& style);
    ~ControllerSheet() override;

    //==============================================================================
    // Opening and closing.

    /** Gives the sheet the accent of the shown band and lays it out again. */
    void restyle (juce::Colour accent);

    /** The sheet's own opening steps, once the editor has ended its gestures
        and made the sheet its child: the controls, the default, the devices, a
        forced refresh, the window-size words, then shown with the focus and
        the timer. False when the sheet was deleted on the way. */
    bool open();

    /** Hides the sheet, ends a learn and gives the editor back its focus. */
    void close();

    std::function<void()> onClose;

    //==============================================================================
    // Component.
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;

    // ListBoxModel.
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing) override;
    juce::String getNameForRow (int rowNumber) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    // Timer.
    void timerCallback() override;

    //==============================================================================
    // The engine's state and the sheet's actions.

    /** Pulls the device, the mappings, the learn target and the status from
        the engine, never waiting for the processor lock. */
    void refresh (bool force);

    void updateDeviceRows();
    void selectDevice (const juce::String& identifier);
    void rescan();
    void applyTypedMapping();
    void setEditorEnabled (bool on);
    /** False when the sheet was deleted during the call. */
    bool updateModeFields();
    void syncModeButtons();
    void cancelLearn();
    void saveDefault();
    void clearDefault();
    void rebuildWindowSizeWords();
    void updateWindowSizeWords();
    void fitWindow (int percent);

    void rebuildList();
    void selectControl (const juce::String& parameterId);
    void learn (const RowEntry& entry);
    void removeMapping (const RowEntry& entry);
    std::optional<Mapping> findMapping (const juce::String& parameterId) const;

    void scrollIntoView (juce::Component& component);

    juce::String getStatusText() const;
    juce::String getEditorNote() const;

    /** The status line under the list as it is drawn: nothing, the hint, or
        a text with a dot that glows while the input is live. */
    struct StatusLine
    {
        juce::String text;
        bool dot = false;
        bool active = false;
    };
    StatusLine getStatusLine() const;

    //==============================================================================
    // What the sheet shows, for its owner and for checks.

    const std::vector<Control>& getControls() const noexcept { return controls; }
    const std::vector<RowEntry>& getRows() const noexcept { return rows; }
    const std::vector<Mapping>& getMappingCopy() const noexcept { return mappingCopy; }
    const juce::String& getSelectedControlId() const noexcept { return selectedControlId; }
    const juce::String& getLearningId() const noexcept { return learningId; }
    const juce::String& getSheetMessage() const noexcept { return sheetMessage; }
    const juce::String& getChosenDeviceId() const noexcept { return chosenDeviceId; }
    const juce::String& getWindowSizeNote() const noexcept { return windowSizeNote; }
    const Areas& getAreas() const noexcept { return areas; }
    const Columns& getColumns() const noexcept { return columns; }
    const SheetStyle& getStyle() const noexcept { return style; }
    int getDividerX() const noexcept { return dividerX; }
    bool usesTwoColumns() const noexcept { return twoColumns; }
    bool getHasDefault() const noexcept { return hasDefault; }

    Body& getBody() noexcept { return *body; }
    juce::Viewport& getBodyViewport() noexcept { return bodyViewport; }
    juce::Viewport& getDeviceViewport() noexcept { return deviceViewport; }
    juce::ListBox& getControlList() noexcept { return controlList; }
    ControllerWord& getCloseWord() noexcept { return closeWord; }
    ControllerWord& getRescanWord() noexcept { return rescanWord; }
    ControllerWord& getFourteenBitWord() noexcept { return fourteenBitWord; }
    ControllerWord& getSevenBitWord() noexcept { return sevenBitWord; }
    ControllerWord& getFollowWord() noexcept { return followWord; }
    ControllerWord& getToggleWord() noexcept { return toggleWord; }
    ControllerWord& getApplyWord() noexcept { return applyWord; }
    ControllerWord& getSaveDefaultWord() noexcept { return saveDefaultWord; }
    ControllerWord& getClearDefaultWord() noexcept { return clearDefaultWord; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    juce::TextEditor& getCcField() noexcept { return ccField; }
    juce::TextEditor& getChannelField() noexcept { return channelField; }
    juce::TextEditor& getFromField() noexcept { return fromField; }
    juce::TextEditor& getToField() noexcept { return toField; }
    std::vector<ControllerWord*> getDeviceWords() const;
    std::vector<std::pair<int, ControllerWord*>> getWindowSizeWords() const;

    /** k x the sheet scale, rounded to the nearest integer, halves to even. */
    int px (double k) const noexcept { return juce::roundToInt (k * layoutScale); }

    /** The value x 100 with one decimal, a trailing ".0" dropped. */
    static juce::String formatPercent (float normalisedValue);
    /** Digits with at most one point, and at least one digit. */
    static bool isDecimalText (const juce::String& text);

    static constexpr const char* deviceProperty = "tarvel.controller.device";

private:
    struct SizeWord
    {
        int percent = 0;
        std::unique_ptr<ControllerWord> word;
    };

    void paintBody (juce::Graphics& g);
    void drawSectionHeading (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const;
    void styleScrollBar (juce::ScrollBar& bar) const;
    void styleScrollBars();
    void setUpField (juce::TextEditor& field, const juce::String& title, const juce::String& helpText);
    void addDeviceRow (const juce::String& name, const juce::String& identifier, std::vector<std::unique_ptr<ControllerWord>>& oldWords, std::vector<std::unique_ptr<ControllerWord>>& newWords);
    void layoutListArea (juce::Rectangle<int> area, int rightInset, bool withSearch);
    int layoutInputSection (int x, int y, int width, int deviceRows);
    int countWindowSizeLines (int width) const;
    int layoutWindowSizeSection (int x, int y, int width);
    int layoutMappingEditor (int x, int y, int width);
    int layoutSingleColumn (int width);
    void layoutColumns();
    void relayout();
    void fourteenBitClicked();
    void toggleClicked();
    bool hasFocusIn (const juce::Component& component) const;
    bool isParameterBoolean (const juce::String& parameterId) const;
    juce::AudioProcessor* getProcessor() const;

    friend class Body;
    friend class Row;

    MidiLearn& engine;
    juce::AudioProcessorEditor& editor;
    orvan::ui::EditorSize& editorSize;

    std::vector<Control> controls;
    std::vector<Mapping> mappingCopy;
    std::vector<RowEntry> rows;
    juce::String selectedControlId, learningId, statusText, sheetMessage, editorNote, chosenDeviceId, windowSizeNote;
    Areas areas;
    Columns columns;
    SheetStyle style;
    int dividerX = -1;
    bool twoColumns = false;
    bool hasDefault = false;
    bool fontsApplied = false;
    bool deviceWordsBuilt = false;
    double layoutScale = 1.0;
    double fieldScale = 0.0;

    std::unique_ptr<Body> body;
    juce::Viewport bodyViewport;
    ControllerWord closeWord, rescanWord, fourteenBitWord, sevenBitWord, followWord, toggleWord, applyWord, saveDefaultWord, clearDefaultWord;
    std::vector<SizeWord> windowSizeWords;
    juce::Component deviceContent;
    juce::Viewport deviceViewport;
    std::vector<std::unique_ptr<ControllerWord>> deviceWords;
    juce::Array<juce::MidiDeviceInfo> listedDevices;
    juce::TextEditor searchField, ccField, channelField, fromField, toField;
    juce::ListBox controlList;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ControllerSheet)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerSheet)
};

/** The scrolling content below the sheet's header. */
class ControllerSheet::Body : public juce::Component
{
public:
    explicit Body (ControllerSheet& owner) : sheet (owner) {}
    void paint (juce::Graphics& g) override { sheet.paintBody (g); }
    void focusOfChildComponentChanged (FocusChangeType) override;

private:
    ControllerSheet& sheet;
};

/** One list row: the control's name and mapping, with Learn, Remove and Cancel words. */
class ControllerSheet::Row : public juce::Component,
                             public juce::SettableTooltipClient
{
public:
    explicit Row (ControllerSheet& owner);
    ~Row() override;

    void mouseEnter (const juce::MouseEvent&) override { updateHover(); }
    void mouseExit (const juce::MouseEvent&) override { updateHover(); }
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Takes an entry and its states, then shows the words that apply. */
    void fill (const RowEntry& entry, bool selected, bool learning, bool waitingForDevice, bool separator);
    void updateWords();
    void updateHover();

    const RowEntry& getEntry() const noexcept { return entry; }
    bool getShowsSeparator() const noexcept { return showsSeparator; }
    bool getIsLearning() const noexcept { return isLearning; }
    ControllerWord& getLearnWord() noexcept { return learnWord; }
    ControllerWord& getRemoveWord() noexcept { return removeWord; }
    ControllerWord& getCancelWord() noexcept { return cancelWord; }

    /** The CC column: "1+33" for a 14-bit pair. */
    static juce::String ccText (const Mapping& mapping);
    /** The Ch column: "Any" for channel 0. */
    static juce::String channelText (const Mapping& mapping);
    /** The Range column without its "%": "Toggle", or "25 - 100" with an en dash. */
    static juce::String rangeText (const Mapping& mapping);

private:
    ControllerSheet& sheet;
    RowEntry entry;
    bool isSelected = false, isLearning = false, isWaitingForDevice = false, showsSeparator = false;
    ControllerWord learnWord, removeWord, cancelWord;
};
} // namespace tarvel::midi
