/*
 * Keeps the sheet's list of controls and draws its rows. rebuildList turns the controls and their
 * mappings into filtered, sorted entries; the list box fetches these through
 * refreshComponentForRow, and a Row shows one entry and hands presses back to the sheet. The
 * selection is held as a parameter id, not a row index, so it survives filtering and re-sorting.
 * Learning and removing change the engine first and refresh the sheet afterwards. Calls that could
 * destroy the sheet are followed by a check of a safe pointer before members are used again.
 */
#include "midi_learn/ControllerSheet.h"

#include "ui_kit/ControllerLink.h"

#include <algorithm>
#include <cmath>

namespace tarvel::midi
{
namespace
{
using Safe = juce::Component::SafePointer<ControllerSheet>;

/** Compares names letter by letter with case folded, the same in every locale. */
int compareIgnoringCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer(), q = b.getCharPointer();
    // Runs to the terminating zero. A shorter name yields 0 there, which is below any letter, so
    // "Cut" sorts before "Cutoff".
    for (;;)
    {
        const auto x = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());
        const auto y = juce::CharacterFunctions::toLowerCase (q.getAndAdvance());
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

// The dashes in this file are written as raw UTF-8 bytes, so the text must be decoded explicitly
// instead of through the plain char constructor.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

//==============================================================================
juce::String ControllerSheet::formatPercent (float normalisedValue)
{
    // Rounds to one decimal and drops a bare ".0": 0.5 gives "50", 0.125 gives "12.5".
    auto text = juce::String (normalisedValue * 100.0f, 1);
    if (text.endsWith (".0"))
        text = text.dropLastCharacters (2);
    return text;
}

// Returns a copy, so the result stays valid when mappingCopy changes. With duplicates the first
// match wins.
std::optional<Mapping> ControllerSheet::findMapping (const juce::String& parameterId) const
{
    for (const auto& m : mappingCopy)
        if (m.parameter == parameterId)
            return m;
    return std::nullopt;
}

int ControllerSheet::getNumRows()
{
    return (int) rows.size();
}

juce::String ControllerSheet::getNameForRow (int rowNumber)
{
    return juce::isPositiveAndBelow (rowNumber, (int) rows.size()) ? rows[(size_t) rowNumber].name : juce::String();
}

void ControllerSheet::selectedRowsChanged (int lastRowSelected)
{
    // selectControl selects the list row, which calls back into this method; comparing the ids
    // ends that loop. Clearing the selection reports row -1, which fails the range check.
    if (juce::isPositiveAndBelow (lastRowSelected, (int) rows.size()) && rows[(size_t) lastRowSelected].parameterId != selectedControlId)
        selectControl (rows[(size_t) lastRowSelected].parameterId);
}

void ControllerSheet::returnKeyPressed (int lastRowSelected)
{
    if (juce::isPositiveAndBelow (lastRowSelected, (int) rows.size()))
        learn (rows[(size_t) lastRowSelected]);
}

void ControllerSheet::deleteKeyPressed (int lastRowSelected)
{
    // Unmapped rows ignore the key, so the engine's stored mappings are not rewritten for nothing.
    if (juce::isPositiveAndBelow (lastRowSelected, (int) rows.size()) && rows[(size_t) lastRowSelected].isMapped)
        removeMapping (rows[(size_t) lastRowSelected]);
}

// Follows the list box's ownership rule: existing is handed over, and whatever is returned belongs
// to the list again. A component that is not passed back must therefore be deleted here.
juce::Component* ControllerSheet::refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing)
{
    if (! juce::isPositiveAndBelow (rowNumber, (int) rows.size()))
        return existing;

    // The cast gives null both for a missing component and for one of another type; deleting null
    // is harmless, so one branch covers both.
    auto* row = dynamic_cast<Row*> (existing);
    if (row == nullptr)
    {
        delete existing;
        row = new Row (*this);
    }

    const auto& entry = rows[(size_t) rowNumber];
    const auto learning = learningId.isNotEmpty() && entry.parameterId == learningId;
    // Mapped entries are sorted first, so at most one row meets this condition: the last mapped
    // one, when unmapped ones follow. With three mapped and two unmapped entries it is row 2; with
    // only mapped entries there is no line.
    const auto separator = entry.isMapped && rowNumber + 1 < (int) rows.size() && ! rows[(size_t) rowNumber + 1].isMapped;
    row->fill (entry, isRowSelected, learning, learning && chosenDeviceId.isEmpty(), separator);
    return row;
}

//==============================================================================
void ControllerSheet::rebuildList()
{
    // Saved because the steps below wipe the selection. selectControl restores it at the end, or
    // clears it properly if the filter has hidden that control.
    const auto remembered = selectedControlId;
    selectedControlId.clear();
    controlList.deselectAllRows();
    setEditorEnabled (false);
    rows.clear();

    const auto query = searchField.getText().trim();
    for (const auto& control : controls)
    {
        // The search text may match either the visible name or the parameter id. An empty query
        // keeps every control.
        if (query.isNotEmpty() && ! control.name.containsIgnoreCase (query) && ! control.parameterId.containsIgnoreCase (query))
            continue;

        RowEntry entry;
        entry.parameterId = control.parameterId;
        entry.name = control.name;
        // Without a match the entry's mapping keeps its default contents, so readers must test
        // isMapped first.
        if (const auto m = findMapping (control.parameterId))
        {
            entry.isMapped = true;
            entry.mapping = *m;
        }
        rows.push_back (entry);
    }

    // Mapped entries come first, then names in order without regard to case. Being stable, the
    // sort leaves names that differ only in case in the order of the controls.
    std::stable_sort (rows.begin(), rows.end(), [] (const RowEntry& a, const RowEntry& b)
                      {
                          if (a.isMapped != b.isMapped)
                              return a.isMapped;
                          return compareIgnoringCase (a.name, b.name) < 0; });

    controlList.updateContent();
    // Must come before the selection is restored, because selectControl reads the list's position
    // and the viewport's height to scroll.
    if (! twoColumns && (getWidth() > 0 || getHeight() > 0))
        resized();
    if (remembered.isNotEmpty())
        selectControl (remembered);
    repaint();
}

// Brings the stored id, the editor fields, the list's highlight and the scroll position into line.
// An id that is not among the current rows clears the selection and disables the editor.
void ControllerSheet::selectControl (const juce::String& parameterId)
{
    const Safe safe (this);
    int index = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].parameterId == parameterId)
        {
            index = (int) i;
            break;
        }

    if (index < 0)
    {
        selectedControlId.clear();
        controlList.deselectAllRows();
        setEditorEnabled (false);
        editorNote.clear();
        controlList.updateContent();
        repaint();
        return;
    }

    // Set before the list row is selected, so that selectedRowsChanged finds the same id and does
    // not come back here.
    selectedControlId = parameterId;
    const auto mapping = findMapping (parameterId);
    setEditorEnabled (mapping.has_value());
    editorNote.clear();

    if (mapping.has_value())
    {
        // The fields are filled without notification, so loading a mapping is not taken for an
        // edit by the user.
        ccField.setText (juce::String (mapping->cc), juce::dontSendNotification);
        channelField.setText (juce::String (mapping->channel), juce::dontSendNotification);
        // Limits are stored as fractions and edited as percentages: 0.25 appears as "25.0".
        fromField.setText (juce::String (mapping->min * 100.0f, 1), juce::dontSendNotification);
        toField.setText (juce::String (mapping->max * 100.0f, 1), juce::dontSendNotification);
        fourteenBitWord.setToggleState (mapping->highResolution, juce::dontSendNotification);
        toggleWord.setToggleState (mapping->toggle, juce::dontSendNotification);
        // A false result ends the selection here, before the list or any other member is touched.
        if (! updateModeFields())
            return;
    }

    if (controlList.getSelectedRow() != index || controlList.getNumSelectedRows() != 1)
        controlList.selectRow (index);
    if (safe == nullptr)
        return;
    controlList.scrollToEnsureRowIsOnscreen (index);
    controlList.updateContent();

    if (! twoColumns)
    {
        // Scrolls the body viewport just far enough to show the whole row. With the list at y 100,
        // rows 30 high and index 5, the row spans 250 to 280; a view of height 200 at position 0
        // then moves to 80.
        const auto rowHeight = juce::jmax (1, controlList.getRowHeight());
        const auto top = controlList.getY() + index * rowHeight;
        const auto viewTop = bodyViewport.getViewPositionY(), viewHeight = bodyViewport.getViewHeight();
        if (top < viewTop)
            bodyViewport.setViewPosition (0, top);
        else if (top + rowHeight > viewTop + viewHeight)
            bodyViewport.setViewPosition (0, top + rowHeight - viewHeight);
    }

    repaint();
}

void ControllerSheet::learn (const RowEntry& entry)
{
    const Safe safe (this);
    const auto id = entry.parameterId; // the entry may go with the rows
    engine.startListening (id);
    if (safe == nullptr)
        return;
    sheetMessage.clear();
    // Runs after the engine has started listening, so the refresh sees the new state. The control
    // is selected last, against the refreshed rows.
    refresh (false);
    if (safe != nullptr)
        selectControl (id);
}

void ControllerSheet::removeMapping (const RowEntry& entry)
{
    const Safe safe (this);
    const auto id = entry.parameterId;
    {
        // Held across reading, editing and storing the list, so other holders of this lock never
        // see the mappings, learn target and bindings half changed. It is released before the
        // sheet refreshes.
        const juce::ScopedLock lock (engine.processorLock);
        auto list = engine.getMappings();
        // Erases every mapping for the parameter, duplicates included.
        list.erase (std::remove_if (list.begin(), list.end(), [&id] (const Mapping& m) { return m.parameter == id; }), list.end());
        engine.storeControllerTree (MidiLearn::createControllerTree (list), true);
        if (engine.learnTarget == id)
            engine.learnTarget.clear();
        engine.syncBindings();

        // Checked after syncBindings, so it looks at the updated bindings. The message is set only
        // if no binding for this parameter is left and no other control is being learned, which
        // keeps a running learn's status intact.
        const auto stillBound = std::any_of (engine.bindings.begin(), engine.bindings.end(), [&id] (const MidiLearn::Binding& b) { return b.mapping.parameter == id; });
        if (engine.learnTarget.isEmpty() && ! stillBound)
            engine.status = "Mapping removed";
    }

    if (safe == nullptr)
        return;
    sheetMessage.clear();
    refresh (false);
}

//==============================================================================
ControllerSheet::Row::Row (ControllerSheet& owner)
    : sheet (owner),
      learnWord ("Learn", utf8 ("LEARN \xe2\x80\x94 move a hardware control to bind the next CC to this parameter")),
      removeWord ("Remove", utf8 ("REMOVE \xe2\x80\x94 remove this mapping; the parameter stays at its current value")),
      cancelWord ("Cancel", utf8 ("CANCEL \xe2\x80\x94 stop listening for a controller"))
{
    for (auto* word : { &learnWord, &removeWord, &cancelWord })
    {
        word->setStyle (&sheet.style);
        addChildComponent (*word);
        // Lets the row receive mouse events that land on its words; mouseDown sorts out where they
        // came from.
        word->addMouseListener (this, false);
    }
    learnWord.justification = juce::Justification::centredLeft;
    removeWord.justification = cancelWord.justification = juce::Justification::centredRight;
    removeWord.quiet = cancelWord.quiet = true;

    const Safe safe (&sheet);
    learnWord.onClick = [this, safe]
    {
        if (safe != nullptr)
        {
            // A copy, because the refresh during the call may refill this row and overwrite entry
            // while it is still being read.
            const auto e = entry;
            safe->learn (e);
        }
    };
    removeWord.onClick = [this, safe]
    {
        if (safe != nullptr)
        {
            const auto e = entry;
            safe->removeMapping (e);
        }
    };
    cancelWord.onClick = [safe]
    { if (safe != nullptr) safe->cancelLearn(); };
}

ControllerSheet::Row::~Row() = default;

// A high-resolution mapping uses a pair of controllers 32 apart, coarse first: CC 1 is shown as
// "1+33".
juce::String ControllerSheet::Row::ccText (const Mapping& m)
{
    return m.highResolution ? juce::String (m.cc) + "+" + juce::String (m.cc + 32) : juce::String (m.cc);
}

// Channel 0 stands for all channels.
juce::String ControllerSheet::Row::channelText (const Mapping& m)
{
    return m.channel == 0 ? juce::String ("Any") : juce::String (m.channel);
}

// Limits of 0.1 and 0.75 give "10 – 75". The percent sign is left out because paint draws it
// separately in a fainter style.
juce::String ControllerSheet::Row::rangeText (const Mapping& m)
{
    return m.toggle ? juce::String ("Toggle") : formatPercent (m.min) + utf8 (" \xe2\x80\x93 ") + formatPercent (m.max);
}

// Row components are reused for different entries, so everything that depends on the entry is set
// again here. The flags come first because updateWords reads them.
void ControllerSheet::Row::fill (const RowEntry& newEntry, bool selected, bool learning, bool waitingForDevice, bool separator)
{
    entry = newEntry;
    isSelected = selected;
    isLearning = learning;
    isWaitingForDevice = waitingForDevice;
    showsSeparator = separator;

    learnWord.setToggleState (isLearning, juce::dontSendNotification);
    // The visible words are the same on each row, so the accessible titles add the control's name
    // to tell them apart.
    learnWord.setTitle ("Learn " + entry.name);
    removeWord.setTitle ("Remove mapping for " + entry.name);
    cancelWord.setTitle ("Cancel learn for " + entry.name);
    setTitle (entry.name);
    removeWord.setEnabled (entry.isMapped);

    const auto dash = utf8 (" \xe2\x80\x94 ");
    if (entry.isMapped && entry.mapping.highResolution)
        setTooltip (entry.name + dash + "14-bit: CC " + juce::String (entry.mapping.cc) + " coarse with CC " + juce::String (entry.mapping.cc + 32) + " fine; select to edit");
    else if (entry.isMapped)
        setTooltip (entry.name + dash + "select to edit its mapping");
    else
        setTooltip (entry.name + dash + "choose Learn, then move a hardware control");

    updateWords();
    resized();
    repaint();
}

void ControllerSheet::Row::updateWords()
{
    // Focus counts as activity, since hiding a focused word would take the keyboard focus away
    // from it.
    const auto focusInWords = learnWord.hasKeyboardFocus (true) || removeWord.hasKeyboardFocus (true) || cancelWord.hasKeyboardFocus (true);
    const auto active = isSelected || isLearning || focusInWords || isMouseOver (true);
    learnWord.setVisible (active && ! isLearning);
    removeWord.setVisible (active && entry.isMapped && ! isLearning);
    cancelWord.setVisible (isLearning);
}

void ControllerSheet::Row::updateHover()
{
    updateWords();
    repaint();
}

void ControllerSheet::Row::resized()
{
    const auto& c = sheet.columns;
    const auto h = getHeight();
    learnWord.setBounds (c.wordsX, 0, c.learnWidth, h);
    removeWord.setBounds (c.wordsX + c.learnWidth, 0, c.removeWidth, h);
    // Cancel can share the place of Remove because the two are never visible together: one needs a
    // running learn, the other needs none.
    cancelWord.setBounds (removeWord.getBounds());
}

void ControllerSheet::Row::mouseDown (const juce::MouseEvent& event)
{
    // Presses on the words also arrive here through the listener; they are left to the word's own
    // action.
    if (event.eventComponent != this)
        return;
    // Copied because selecting updates the list, which may refill this row while the id is still
    // in use.
    const auto id = entry.parameterId;
    sheet.selectControl (id);
}

void ControllerSheet::Row::paint (juce::Graphics& g)
{
    const auto& look = sheet.style;
    const auto& c = sheet.columns;
    const auto px = [this] (double k) { return sheet.px (k); };
    const auto h = getHeight();
    // Highlights and the separator end with the search field's width, even if the row is wider.
    const auto b = juce::jmax (1, juce::jmin (sheet.searchField.getWidth(), getWidth()));
    const auto hovered = isMouseOver (true);
    const auto left = juce::Justification::centredLeft;

    if (isSelected)
    {
        g.setColour (look.well);
        g.fillRect (0, 0, b, h);
        g.setColour (look.accent);
        // The accent bar is inset equally at top and bottom: a row 34 high with an inset of 7 gets
        // a bar of 20. The minimums keep it visible at small scales.
        g.fillRect (0, px (7), juce::jmax (2, px (2)), juce::jmax (1, h - 2 * px (7)));
    }
    else if (hovered)
    {
        g.setColour (look.well.withMultipliedAlpha (0.55f));
        g.fillRect (0, 0, b, h);
    }

    const auto nameColour = isSelected || entry.isMapped || isLearning ? look.textStrong
                            : hovered                                   ? look.text
                                                                        : look.text.interpolatedWith (look.textMuted, 0.55f);
    look.drawText (g, entry.name, { c.nameX, 0, c.nameWidth, h }, SheetStyle::listText, nameColour, left);

    if (isLearning)
    {
        const auto d = juce::jmax (4, px (6));
        g.setColour (isWaitingForDevice ? look.textFaint : look.accentSoft);
        g.fillEllipse ((float) c.ccX, (float) h / 2.0f - (float) d / 2.0f, (float) d, (float) d);

        const auto x = c.ccX + d + px (10);
        // The room left for the hint before the Cancel word. If the full sentence is wider than
        // this, a shorter one is used.
        const auto t = cancelWord.getX() - x - px (8);
        juce::String hint = isWaitingForDevice ? "Choose a device first" : "Move a control on your device";
        if (look.getTextWidth (SheetStyle::note, hint) > (float) t)
            hint = isWaitingForDevice ? "Choose a device" : "Move a control";
        look.drawText (g, hint, { x, 0, t, h }, SheetStyle::note, isWaitingForDevice ? look.textMuted : look.text, left);
    }
    else if (entry.isMapped)
    {
        const auto colour = isSelected ? look.textStrong : look.text;
        const auto& m = entry.mapping;
        look.drawText (g, ccText (m), { c.ccX, 0, c.channelX - c.ccX - px (6), h }, SheetStyle::value, colour, left);
        look.drawText (g, channelText (m), { c.channelX, 0, c.rangeX - c.channelX - px (6), h }, SheetStyle::value, colour, left);

        // A range column without width means the layout has no room for it, so the range is
        // skipped.
        if (c.rangeWidth >= 1)
        {
            const auto range = rangeText (m);
            look.drawText (g, range, { c.rangeX, 0, c.rangeWidth, h }, SheetStyle::value, colour, left);
            if (! m.toggle)
            {
                // Rounded up so the sign does not touch the text: a range at x 200 and 51.3 wide,
                // with a gap of 4, puts it at 256.
                const auto x = c.rangeX + (int) std::ceil (look.getTextWidth (SheetStyle::value, range)) + px (4);
                look.drawText (g, "%", { x, 0, px (14), h }, SheetStyle::note, look.textMuted, left);
            }
        }
    }

    if (showsSeparator)
    {
        g.setColour (look.panelEdge);
        g.fillRect (0, h - 1, b, 1);
    }
}
} // namespace tarvel::midi
