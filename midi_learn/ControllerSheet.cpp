/*
 * Runs a sheet laid over the plugin editor, where controls are mapped to MIDI controllers, the
 * MIDI device is chosen and the editor is set to a percentage of its default size. The sheet keeps
 * copies of the engine's mappings, device and status: open() loads them, then a timer calls
 * refresh(), which compares them with the engine and rebuilds what differs. Edits go to the engine
 * first and come back by the same path. Calls that move focus, show the sheet or enter the engine
 * may run code that deletes it, so methods test a SafePointer afterwards.
 */
#include "midi_learn/ControllerSheet.h"

#include "ui_kit/ControllerLink.h"
#include "ui_kit/SharedSettings.h"

#include <cmath>

namespace tarvel::midi
{
namespace
{
using Safe = juce::Component::SafePointer<ControllerSheet>;

const juce::String deviceHelp = juce::String::fromUTF8 ("DEVICE \xe2\x80\x94 use CC messages from this device; host automation remains available");
const juce::String windowSizeHelp = juce::String::fromUTF8 ("WINDOW SIZE \xe2\x80\x94 resize the editor; this machine remembers the size");

// The help texts hold dashes as UTF-8 bytes. juce::String's plain const char* constructor expects
// ASCII, so such text has to pass through fromUTF8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Hands the word the address of style, not a temporary, so the style passed in has to outlive the
// word. The callers here pass the sheet's own member.
void setUpWord (ControllerWord& word, const SheetStyle& style, juce::Justification justification, bool quiet)
{
    word.setStyle (&style);
    word.justification = justification;
    word.quiet = quiet;
}

// Compares position by position, so the same devices in another order count as a change and make
// updateDeviceRows() rebuild its rows.
bool sameDevices (const juce::Array<juce::MidiDeviceInfo>& a, const juce::Array<juce::MidiDeviceInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a.getReference (i) != b.getReference (i))
            return false;
    return true;
}

// The offered sizes, the lit percentage and fitWindow() all round through here. Their sizes are
// compared for exact equality, so a different rounding in one place would leave a word unlit after
// its own click.
int nearest (double x)
{
    return juce::roundToInt (x);
}
} // namespace

//==============================================================================
ControllerSheet::ControllerSheet (MidiLearn& engineToUse, juce::AudioProcessorEditor& editorToUse, orvan::ui::EditorSize& sizeToUse, const SheetStyle& styleToUse)
    : engine (engineToUse),
      editor (editorToUse),
      editorSize (sizeToUse),
      body (std::make_unique<Body> (*this)),
      closeWord ("Close", utf8 ("CLOSE \xe2\x80\x94 return to the plugin; Esc or click outside also closes")),
      rescanWord ("Rescan", utf8 ("RESCAN \xe2\x80\x94 find MIDI devices connected to this computer")),
      fourteenBitWord ("14", utf8 ("14-BIT \xe2\x80\x94 a pair of CCs for fine control: this CC carries the coarse value and CC+32 the fine one (shown in the list as 1+33)")),
      sevenBitWord ("7", utf8 ("7-BIT \xe2\x80\x94 one ordinary CC, 128 steps; what most knobs and faders send")),
      followWord ("Follow", utf8 ("FOLLOW \xe2\x80\x94 the control follows the button: on while held or above the middle, off below")),
      toggleWord ("Toggle", utf8 ("TOGGLE \xe2\x80\x94 each 7-bit button press switches Off/On; release does not switch; range is unused and kept for toggle-off mode")),
      applyWord ("Apply", utf8 ("APPLY \xe2\x80\x94 save these mapping settings in this session")),
      saveDefaultWord ("Save as default for new instances", utf8 ("DEFAULT \xe2\x80\x94 copy these mappings for new instances on this machine")),
      clearDefaultWord ("Clear default", utf8 ("CLEAR DEFAULT \xe2\x80\x94 new instances start without mappings; this session is unchanged")),
      controlList ("Controller mappings", this)
{
    // Filled before the words are set up, because they are given the address of this member rather
    // than of styleToUse.
    style = styleToUse;

    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight;
    setUpWord (closeWord, style, right, false);
    setUpWord (rescanWord, style, right, true);
    setUpWord (fourteenBitWord, style, left, false);
    setUpWord (sevenBitWord, style, left, false);
    setUpWord (followWord, style, left, false);
    setUpWord (toggleWord, style, left, false);
    setUpWord (applyWord, style, right, false);
    setUpWord (saveDefaultWord, style, right, true);
    setUpWord (clearDefaultWord, style, right, true);
    orvan::ui::setTitleAndDescription (fourteenBitWord, "14-bit", fourteenBitWord.getTooltip());
    // 14 and Toggle hold the two mode settings and flip on a click. 7 and Follow are their
    // opposites, kept in step by syncModeButtons().
    fourteenBitWord.setClickingTogglesState (true);
    toggleWord.setClickingTogglesState (true);

    addAndMakeVisible (closeWord);
    addAndMakeVisible (bodyViewport);
    // The false keeps ownership with the sheet: body belongs to a unique_ptr and deviceContent is
    // a member, so a viewport that deleted them would free them twice.
    bodyViewport.setViewedComponent (body.get(), false);
    bodyViewport.setScrollBarsShown (true, false, false, false);
    deviceViewport.setViewedComponent (&deviceContent, false);
    deviceViewport.setScrollBarsShown (true, false, false, false);
    for (auto* viewport : { &bodyViewport, &deviceViewport, controlList.getViewport() })
        viewport->setScrollBarThickness (6);

    for (auto* word : { &rescanWord, &fourteenBitWord, &sevenBitWord, &followWord, &toggleWord, &applyWord, &saveDefaultWord, &clearDefaultWord })
        body->addAndMakeVisible (*word);
    body->addAndMakeVisible (deviceViewport);
    body->addAndMakeVisible (controlList);

    const Safe safe (this);
    closeWord.onClick = [safe]
    { if (safe != nullptr) safe->close(); };
    rescanWord.onClick = [safe]
    { if (safe != nullptr) safe->rescan(); };
    fourteenBitWord.onClick = [safe]
    { if (safe != nullptr) safe->fourteenBitClicked(); };
    // Clicking 7 does nothing when 14 is already off. Otherwise 14 is cleared without
    // notification, which does not run its onClick, so fourteenBitClicked() is called by hand.
    sevenBitWord.onClick = [safe]
    {
        if (safe == nullptr || ! safe->fourteenBitWord.getToggleState())
            return;
        safe->fourteenBitWord.setToggleState (false, juce::dontSendNotification);
        safe->fourteenBitClicked();
    };
    toggleWord.onClick = [safe]
    { if (safe != nullptr) safe->toggleClicked(); };
    // Works on Toggle as the 7 word does on 14: ignored when Toggle is already off, else it clears
    // Toggle silently and runs toggleClicked() itself.
    followWord.onClick = [safe]
    {
        if (safe == nullptr || ! safe->toggleWord.getToggleState())
            return;
        safe->toggleWord.setToggleState (false, juce::dontSendNotification);
        safe->toggleClicked();
    };
    applyWord.onClick = [safe]
    { if (safe != nullptr) safe->applyTypedMapping(); };
    saveDefaultWord.onClick = [safe]
    { if (safe != nullptr) safe->saveDefault(); };
    clearDefaultWord.onClick = [safe]
    { if (safe != nullptr) safe->clearDefault(); };

    setUpField (searchField, "Find a control", utf8 ("FIND A CONTROL \xe2\x80\x94 filters controls by name; type to search"));
    // The literals are split after an escape that a digit follows, since a hex escape takes in as
    // many hex digits as it finds: \x93 joined to 119 would be read as one oversized character.
    setUpField (ccField, "CC number", utf8 ("CC \xe2\x80\x94 0\xe2\x80\x93" "119 except 6, 38 and 96\xe2\x80\x93" "101; 14-bit uses 0\xe2\x80\x93" "31 plus CC+32. RPN/NRPN and channel-mode CCs 120\xe2\x80\x93" "127 are not supported"));
    setUpField (channelField, "MIDI channel", utf8 ("CHANNEL \xe2\x80\x94 1\xe2\x80\x93" "16, or 0 for any channel"));
    setUpField (fromField, "Range start", utf8 ("FROM \xe2\x80\x94 start of parameter travel; 0\xe2\x80\x93" "100%, may exceed To for reversal; unused in toggle mode"));
    setUpField (toField, "Range end", utf8 ("TO \xe2\x80\x94 end of parameter travel; 0\xe2\x80\x93" "100%, may precede From for reversal; unused in toggle mode"));
    // These limits filter characters, not form: a range field still accepts "1.2.3" or a lone
    // point, which isDecimalText() turns away when the mapping is applied.
    ccField.setInputRestrictions (3, "0123456789");
    channelField.setInputRestrictions (2, "0123456789");
    fromField.setInputRestrictions (7, "0123456789.");
    toField.setInputRestrictions (7, "0123456789.");
    searchField.onTextChange = [safe]
    { if (safe != nullptr) safe->rebuildList(); };
    for (auto* field : { &ccField, &channelField, &fromField, &toField })
        field->onReturnKey = [safe]
        { if (safe != nullptr) safe->applyTypedMapping(); };

    orvan::ui::setTitleAndDescription (*this, "Controller", "Map a hardware controller and choose the window size");
    setTooltip (utf8 ("CONTROLLER \xe2\x80\x94 map hardware controls; Esc or click outside closes"));
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    orvan::ui::setTitleAndDescription (controlList, "Controls", "Arrow keys select a control; Return learns it; Delete removes its mapping");
    controlList.setTooltip (utf8 ("CONTROLS \xe2\x80\x94 arrows select; Return learns; Delete removes a mapping"));
    controlList.setRowHeight (32);
    controlList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    controlList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    controlList.setOutlineThickness (0);
    controlList.setWantsKeyboardFocus (true);

    styleScrollBars();
    setEditorEnabled (false);
    rebuildWindowSizeWords();
    setVisible (false);
}

// A sheet destroyed while showing has not been through close(), so learning and the device watch
// are ended here. close() itself is not used, as it would also move focus and call onClose.
ControllerSheet::~ControllerSheet()
{
    stopTimer();
    if (isVisible())
    {
        engine.cancelListening();
        engine.setDeviceListWatched (false);
    }
    // The list's model is this sheet, so it is detached before the sheet's members go; otherwise
    // the list could ask a half-destroyed object for its rows.
    controlList.setModel (nullptr);
    controlList.updateContent();
}

//==============================================================================
void ControllerSheet::setUpField (juce::TextEditor& field, const juce::String& title, const juce::String& helpText)
{
    body->addAndMakeVisible (field);
    orvan::ui::setTitleAndDescription (field, title, helpText);
    field.setTooltip (helpText);
    field.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    if (field.getJustificationType() != juce::Justification::centredLeft)
        field.setJustification (juce::Justification::centredLeft);
    // A text field with focus takes the Escape key itself, so the sheet's keyPressed() cannot be
    // relied on to see it; the field's own callback closes the sheet.
    const Safe safe (this);
    field.onEscapeKey = [safe]
    { if (safe != nullptr) safe->close(); };
}

void ControllerSheet::styleScrollBar (juce::ScrollBar& bar) const
{
    bar.setColour (juce::ScrollBar::thumbColourId, style.textFaint.withAlpha ((juce::uint8) 0x8c));
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
}

void ControllerSheet::styleScrollBars()
{
    for (auto* viewport : { &bodyViewport, &deviceViewport, controlList.getViewport() })
        styleScrollBar (viewport->getVerticalScrollBar());
}

// The sheet keeps ownership. A pointer from here can dangle once updateDeviceRows() drops the word
// of a device that has gone, so fetch the list anew rather than store it.
std::vector<ControllerWord*> ControllerSheet::getDeviceWords() const
{
    std::vector<ControllerWord*> words;
    for (const auto& w : deviceWords)
        words.push_back (w.get());
    return words;
}

// Pairs a percentage with its word. The pointers hold until rebuildWindowSizeWords() finds a
// different set of sizes and replaces all the words.
std::vector<std::pair<int, ControllerWord*>> ControllerSheet::getWindowSizeWords() const
{
    std::vector<std::pair<int, ControllerWord*>> words;
    for (const auto& w : windowSizeWords)
        words.emplace_back (w.percent, w.word.get());
    return words;
}

// True for the component itself or anything inside it, and false when nothing has focus. Callers
// ask this before they delete or disable a component.
bool ControllerSheet::hasFocusIn (const juce::Component& component) const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &component || component.isParentOf (focused));
}

juce::AudioProcessor* ControllerSheet::getProcessor() const
{
    return editor.getAudioProcessor();
}

// An id that matches no parameter, or an editor without a processor, gives false, so Toggle stays
// disabled when nothing is selected.
bool ControllerSheet::isParameterBoolean (const juce::String& parameterId) const
{
    if (auto* processor = getProcessor())
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->getParameterID() == parameterId)
                    return ranged->isBoolean();
    return false;
}

// Does nothing while the sheet has no size. The constructor relies on this, since
// setEditorEnabled() and rebuildWindowSizeWords() call it before any bounds are set.
void ControllerSheet::relayout()
{
    if (getWidth() > 0 || getHeight() > 0)
        resized();
}

//==============================================================================
void ControllerSheet::restyle (juce::Colour accent)
{
    // The new values are assigned into the existing style object, so the address handed to the
    // words stays valid and they need no new setup.
    auto fresh = SheetStyle::getDefault();
    fresh.accent = accent;
    fresh.accentSoft = accent;
    fresh.underlineThickness = 2.0f;
    style = fresh; // the scale stays
    fontsApplied = false;
    styleScrollBars();
    if (getWidth() > 0)
        resized();
    controlList.repaint();
    repaint();
}

bool ControllerSheet::open()
{
    // The order matters: the controls are gathered first, devices and mappings next, and only then
    // is the sheet shown and focused. The steps that may run outside code are followed by a test
    // of safe, and false means the sheet was deleted on the way.
    const Safe safe (this);

    controls.clear();
    if (auto* processor = getProcessor())
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->isAutomatable())
                    controls.push_back ({ ranged->getParameterID(), ranged->getName (128) });

    hasDefault = engine.hasMachineDefault();
    engine.setDeviceListWatched (true); // devices plugged in while the sheet shows appear on it
    engine.refreshDevices();
    updateDeviceRows();
    if (safe == nullptr)
        return false;

    sheetMessage.clear();
    searchField.clear(); // the text and its undo history
    if (safe == nullptr)
        return false;
    bodyViewport.setViewPosition (0, 0);

    refresh (true);
    if (safe == nullptr)
        return false;

    // refresh (true) picks the learn target only if it differs from the learningId already held.
    // When they are equal it returns to the former selection, so the control being learned is
    // selected here.
    if (learningId.isNotEmpty())
    {
        selectControl (learningId);
        if (safe == nullptr)
            return false;
    }

    rebuildWindowSizeWords();
    if (safe == nullptr)
        return false;
    updateWindowSizeWords();

    setVisible (true);
    if (safe == nullptr)
        return false;
    // Bringing the sheet forward with false leaves focus alone. Focus is taken separately, and
    // after setVisible(), because JUCE gives it only to a component that is showing.
    toFront (false);
    grabKeyboardFocus();
    if (safe == nullptr)
        return false;
    // Ten polls a second. It starts last, so no tick meets a sheet that is only partly opened.
    startTimer (100);
    return true;
}

// The timer stops first, so no refresh works on a closing sheet. Hiding the sheet and moving focus
// can both lead to its deletion, hence the tests, and onClose comes last, with nothing of the
// sheet touched after it.
void ControllerSheet::close()
{
    const Safe safe (this);
    stopTimer();
    engine.cancelListening();
    engine.setDeviceListWatched (false);
    setVisible (false);
    if (safe == nullptr)
        return;
    editor.grabKeyboardFocus();
    if (safe != nullptr && onClose)
        onClose();
}

// The sheet covers the whole parent, so a press outside the panel still arrives here and closes
// it.
void ControllerSheet::mouseDown (const juce::MouseEvent& event)
{
    if (areas.panel.contains (event.getPosition()))
        return;
    close();
}

// Returning true consumes the key, which stops typing meant for the sheet from reaching the editor
// behind it. Tab is let through because JUCE moves keyboard focus only when no component has taken
// the key.
bool ControllerSheet::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    return key.getKeyCode() != juce::KeyPress::tabKey;
}

void ControllerSheet::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
    updateWindowSizeWords();
}

// Either call may end with the sheet deleted, so the next one runs only while safe still holds.
void ControllerSheet::timerCallback()
{
    const Safe safe (this);
    refresh (false);
    if (safe == nullptr)
        return;
    rebuildWindowSizeWords();
    if (safe != nullptr)
        updateWindowSizeWords();
}

// Moving by Tab can put focus on a word that is scrolled out of sight; this brings it back into
// view.
void ControllerSheet::Body::focusOfChildComponentChanged (FocusChangeType)
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        sheet.scrollIntoView (*focused);
}

// Components outside the body, such as the Close word, do not scroll and are ignored.
void ControllerSheet::scrollIntoView (juce::Component& component)
{
    if (! body->isParentOf (&component))
        return;

    // Scrolls by the least amount that shows r. With the view at 100 and 200 high, an item from
    // 280 to 320 ends below 300, so the view moves to 120; an item starting at 60 moves it to 60.
    const auto scrollTo = [] (juce::Viewport& view, juce::Rectangle<int> r)
    {
        const auto v = view.getViewPositionY(), h = view.getViewHeight();
        if (r.getY() < v)
            view.setViewPosition (0, r.getY());
        else if (r.getBottom() > v + h)
            view.setViewPosition (0, r.getBottom() - h);
    };

    // The device list is a viewport inside the body, so it scrolls first. The area measured
    // against the body afterwards then reflects where the row has ended up.
    if (deviceContent.isParentOf (&component))
        scrollTo (deviceViewport, deviceContent.getLocalArea (&component, component.getLocalBounds()));

    auto r = body->getLocalArea (&component, component.getLocalBounds());
    // A size word takes the note along, so that the message a click may bring is in view with it.
    for (const auto& w : windowSizeWords)
        if (w.word.get() == &component && ! areas.windowSizeNote.isEmpty())
            r = r.getUnion (areas.windowSizeNote);
    scrollTo (bodyViewport, r);
}

//==============================================================================
void ControllerSheet::refresh (bool force)
{
    const Safe safe (this);
    // Noted before updateDeviceRows(), which may itself change chosenDeviceId; comparing
    // afterwards would miss that change.
    const auto noted = chosenDeviceId;
    updateDeviceRows();
    if (safe == nullptr)
        return;

    auto deviceChanged = chosenDeviceId != noted;
    juce::String stored;
    if (engine.tryGetStoredDevice (stored) && stored != chosenDeviceId)
    {
        chosenDeviceId = stored;
        deviceChanged = true;
        for (auto& word : deviceWords)
            word->setToggleState (word->getProperties()[deviceProperty].toString() == chosenDeviceId, juce::dontSendNotification);
    }

    std::optional<std::vector<Mapping>> list;
    {
        // Only tries the lock, so the interface does not wait for whoever holds it. On failure the
        // list stays empty, mappingsChanged is false and the old copy stands until a later call
        // succeeds.
        const juce::ScopedTryLock tryLock (engine.processorLock);
        if (tryLock.isLocked())
            list = engine.getMappings();
    }

    const auto learn = engine.getLearnTarget();
    const auto status = engine.getStatus();
    const auto mappingsChanged = list.has_value() && *list != mappingCopy;
    const auto learnChanged = learn != learningId;
    // Taken before the selection is cleared below, so it can be put back once the list is rebuilt.
    // A newly started learn takes precedence over the control that was selected.
    const auto target = learnChanged && learn.isNotEmpty() ? learn : selectedControlId;

    if (force || mappingsChanged)
    {
        if (list.has_value())
            mappingCopy = *list;
        // The fields may show values that are no longer true, so the selection is dropped and the
        // editor disabled. selectControl (target) further down loads the control again.
        if (mappingsChanged)
        {
            selectedControlId.clear();
            controlList.deselectAllRows();
            setEditorEnabled (false);
        }
        rebuildList();
        if (selectedControlId.isNotEmpty() && ! findMapping (selectedControlId).has_value())
            setEditorEnabled (false);
    }

    learningId = learn;

    if (learnChanged)
    {
        relayout();
        controlList.updateContent();
        controlList.repaint();
    }
    else if (deviceChanged)
    {
        controlList.updateContent();
        controlList.repaint();
    }

    if ((force || mappingsChanged || learnChanged) && target.isNotEmpty())
    {
        selectControl (target);
        if (safe == nullptr)
            return;
    }

    // Timer calls usually find nothing new, so painting is limited to real changes. The status is
    // compared separately because it can change while mappings and device stay the same.
    if (force || mappingsChanged || learnChanged || deviceChanged || status != statusText)
    {
        statusText = status;
        repaint();
        body->repaint();
        controlList.repaint();
    }
}

void ControllerSheet::updateDeviceRows()
{
    const auto list = engine.getDevices();
    // The flag matters on the first call: with no devices attached, the list equals the empty
    // listedDevices, and without it the Off row would not be made.
    if (deviceWordsBuilt && sameDevices (list, listedDevices))
        return;

    juce::String stored;
    if (engine.tryGetStoredDevice (stored))
        chosenDeviceId = stored;

    auto oldWords = std::move (deviceWords);
    deviceWords.clear();
    std::vector<std::unique_ptr<ControllerWord>> newWords;

    bool oldHadFocus = false;
    // Asked before the rows are sorted out, while the old words are still all in place.
    for (const auto& w : oldWords)
        oldHadFocus = oldHadFocus || hasFocusIn (*w);

    // The Off row is added whatever the device list holds, so newWords has a front element even
    // with no devices.
    addDeviceRow ("Off", {}, oldWords, newWords);
    for (const auto& d : list)
        addDeviceRow (d.name, d.identifier, oldWords, newWords);

    const Safe safe (this);
    // After the rows are added, oldWords holds just the words of devices that have gone. If one of
    // the old words had focus, it moves to the Off row first, so that no focused component is
    // destroyed by the clear() below.
    if (oldHadFocus && ! newWords.empty())
        newWords.front()->grabKeyboardFocus();

    if (safe == nullptr)
        return;

    oldWords.clear();
    deviceWords = std::move (newWords);
    listedDevices = list;
    deviceWordsBuilt = true;
    relayout();

    // Runs after relayout(), since scrolling needs the rows' new positions.
    for (auto& w : deviceWords)
        if (hasFocusIn (*w))
        {
            scrollIntoView (*w);
            break;
        }
}

// Looks for an existing word with this identifier and moves it from oldWords to newWords, so a
// device that stays keeps its component and callback. What remains in oldWords is for the caller
// to delete.
void ControllerSheet::addDeviceRow (const juce::String& name, const juce::String& identifier, std::vector<std::unique_ptr<ControllerWord>>& oldWords, std::vector<std::unique_ptr<ControllerWord>>& newWords)
{
    std::unique_ptr<ControllerWord> word;
    for (auto it = oldWords.begin(); it != oldWords.end(); ++it)
        if ((*it)->getProperties()[deviceProperty].toString() == identifier)
        {
            word = std::move (*it);
            // Erased at once: the moved-from entry is a null pointer, which the search for the
            // next device would otherwise dereference.
            oldWords.erase (it);
            break;
        }

    if (word == nullptr)
    {
        word = std::make_unique<ControllerWord> (name, deviceHelp);
        word->getProperties().set (deviceProperty, identifier);
        setUpWord (*word, style, juce::Justification::centredLeft, false);
        const Safe safe (this);
        word->onClick = [safe, identifier]
        { if (safe != nullptr) safe->selectDevice (identifier); };
        deviceContent.addAndMakeVisible (*word);
    }

    // Set again for reused words too, because a device may come back under the same identifier
    // with another name.
    word->setButtonText (name);
    word->setName (name);
    word->setTitle (name);
    word->setToggleState (identifier == chosenDeviceId, juce::dontSendNotification);
    newWords.push_back (std::move (word));
}

// Reading, changing and storing the tree happen under one hold of the lock, so no other holder can
// change the mappings in between. The edit is made on a copy, starting from an empty controller
// tree if the state has no valid one. The device is opened after the lock is released.
void ControllerSheet::selectDevice (const juce::String& identifier)
{
    {
        const juce::ScopedLock lock (engine.processorLock);
        auto tree = engine.parameterState.state.getChildWithName ("Controller").createCopy();
        if (! MidiLearn::isControllerTree (tree))
            tree = MidiLearn::createControllerTree ({});
        tree.setProperty ("device", identifier, nullptr);
        engine.storeControllerTree (tree, false);
        engine.syncBindings();
    }

    const Safe safe (this);
    engine.openDevice (engine.getStoredDevice());
    if (safe == nullptr)
        return;

    sheetMessage.clear();
    // The refresh is put off because this runs inside a device word's onClick, and rebuilding the
    // rows now could delete that very word.
    juce::MessageManager::callAsync ([safe]
                                     {
                                         if (safe != nullptr)
                                             safe->refresh (false); });
}

void ControllerSheet::rescan()
{
    const Safe safe (this);
    engine.refreshDevices();
    if (safe == nullptr)
        return;
    updateDeviceRows();
    if (safe != nullptr)
        refresh (false);
}

//==============================================================================
bool ControllerSheet::isDecimalText (const juce::String& text)
{
    // Accepts "12", "5." and ".5". A lone point fails for lack of a digit, and "1.2.3" fails
    // because its first and last points differ; with no point both searches give -1 and agree.
    return text.isNotEmpty() && text.containsAnyOf ("0123456789") && text.containsOnly ("0123456789.")
           && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}

// Changes only a control that already has a mapping; new ones come from learning. The typed text
// is checked for form here, while setMapping() judges whether the CC is usable.
void ControllerSheet::applyTypedMapping()
{
    const auto m = findMapping (selectedControlId);
    if (! m.has_value())
        return;

    const auto toggleMode = toggleWord.getToggleState();
    const auto cc = ccField.getText(), channel = channelField.getText(), from = fromField.getText(), to = toField.getText();

    // From and To are not checked in toggle mode, because their text is not read there.
    if (! isDecimalText (cc) || ! isDecimalText (channel) || (! toggleMode && (! isDecimalText (from) || ! isDecimalText (to))))
    {
        editorNote = "Enter a number in each field.";
        relayout();
        return;
    }

    if (! cc.containsOnly ("0123456789") || ! channel.containsOnly ("0123456789"))
    {
        editorNote = "CC and channel must be whole numbers.";
        relayout();
        return;
    }

    Mapping mapping;
    mapping.parameter = selectedControlId;
    mapping.cc = cc.getIntValue();
    mapping.channel = channel.getIntValue();
    // Toggle mode carries the stored range over unchanged, so it is still there when the user goes
    // back to Follow.
    if (toggleMode)
    {
        mapping.min = m->min;
        mapping.max = m->max;
    }
    else
    {
        // Percent becomes a fraction: From 100 and To 25 give min 1.0 and max 0.25. No order is
        // enforced, since a start above the end reverses the control.
        mapping.min = (float) from.getDoubleValue() / 100.0f;
        mapping.max = (float) to.getDoubleValue() / 100.0f;
    }
    mapping.highResolution = fourteenBitWord.getToggleState();
    mapping.toggle = toggleMode;

    const Safe safe (this);
    const auto ok = engine.setMapping (mapping);
    if (safe == nullptr)
        return;

    if (ok)
    {
        editorNote = "Mapping updated.";
        sheetMessage.clear();
        refresh (false);
        if (safe == nullptr)
            return;
        selectControl (mapping.parameter);
        if (safe == nullptr)
            return;
        // Set a second time so that the layout below shows it, whatever refresh() and
        // selectControl() did to the note.
        editorNote = "Mapping updated.";
    }
    else
    {
        editorNote = utf8 ("Not a usable CC. 14-bit needs 0\xe2\x80\x93" "31;\n6, 38, 96\xe2\x80\x93" "101 and 120\xe2\x80\x93" "127 are reserved.");
    }

    relayout();
}

void ControllerSheet::setEditorEnabled (bool on)
{
    // The casts give the list a single element type, since text fields and words are different
    // classes.
    for (juce::Component* c : { (juce::Component*) &ccField, (juce::Component*) &channelField, (juce::Component*) &fromField,
                                (juce::Component*) &toField, (juce::Component*) &fourteenBitWord, (juce::Component*) &applyWord })
        c->setEnabled (on);
    // Toggle needs an on/off parameter as well as a mapping to edit.
    toggleWord.setEnabled (on && isParameterBoolean (selectedControlId));
    relayout();
}

// From, To and 14 are usable only with an editable mapping and Toggle off. Returns false if the
// sheet was deleted while focus moved, in which case the caller must not touch it.
bool ControllerSheet::updateModeFields()
{
    const Safe safe (this);
    const auto enabled = applyWord.isEnabled() && ! toggleWord.getToggleState();

    for (juce::Component* c : { (juce::Component*) &fromField, (juce::Component*) &toField, (juce::Component*) &fourteenBitWord })
    {
        // Focus goes to Close before the component is disabled, so the keyboard stays inside the
        // sheet.
        if (! enabled && hasFocusIn (*c))
            closeWord.grabKeyboardFocus();
        if (safe == nullptr)
            return false;
        c->setEnabled (enabled);
        if (safe == nullptr)
            return false;
    }

    relayout();
    return true;
}

// One-way: 7 and Follow take their state and enablement from 14 and Toggle. Setting them without
// notification keeps their click handlers from running.
void ControllerSheet::syncModeButtons()
{
    sevenBitWord.setToggleState (! fourteenBitWord.getToggleState(), juce::dontSendNotification);
    followWord.setToggleState (! toggleWord.getToggleState(), juce::dontSendNotification);
    sevenBitWord.setEnabled (fourteenBitWord.isEnabled());
    followWord.setEnabled (toggleWord.isEnabled());
}

void ControllerSheet::fourteenBitClicked()
{
    if (! updateModeFields())
        return;
    if (getWidth() > 0)
        body->repaint();
}

void ControllerSheet::toggleClicked()
{
    // Toggle works on 7-bit presses, so turning it on drops 14-bit before updateModeFields()
    // disables that word.
    if (toggleWord.getToggleState())
        fourteenBitWord.setToggleState (false, juce::dontSendNotification);
    editorNote.clear();
    updateModeFields();
}

// Refreshes at once, so the sheet shows the end of learning without waiting for the next tick.
void ControllerSheet::cancelLearn()
{
    const Safe safe (this);
    engine.cancelListening();
    if (safe != nullptr)
        refresh (false);
}

//==============================================================================
void ControllerSheet::saveDefault()
{
    const auto list = engine.getMappings();
    auto text = MidiLearn::createDefaultText (list);
    orvan::ui::SharedSettings settings;
    const auto ok = settings.setValue (engine.getDefaultKey(), text);

    // On failure the sheet repeats the engine's status word for word; on success it uses its own
    // longer sentence.
    engine.status = ok ? "Default saved for new instances" : "Could not save default - please try again";
    sheetMessage = ok ? juce::String ("Saved as the default for new instances.") : engine.status;
    // Read back from the engine instead of taken from ok, so a failed save leaves an earlier
    // default reported as it is.
    hasDefault = engine.hasMachineDefault();
    relayout();
}

void ControllerSheet::clearDefault()
{
    orvan::ui::SharedSettings settings;
    const auto ok = settings.setValue (engine.getDefaultKey(), juce::String());

    engine.status = ok ? "Default cleared" : "Could not clear default - please try again";
    sheetMessage = ok ? juce::String ("New instances start with nothing mapped.") : engine.status;

    const Safe safe (this);
    // Focus leaves the Clear word before hasDefault is updated and the sheet is laid out again
    // without a default.
    if (hasFocusIn (clearDefaultWord))
        closeWord.grabKeyboardFocus();
    if (safe == nullptr)
        return;

    hasDefault = engine.hasMachineDefault();
    relayout();
}

//==============================================================================
void ControllerSheet::rebuildWindowSizeWords()
{
    const auto display = editorSize.getDisplayArea();
    const auto designed = editorSize.getDefaultSize();
    auto* constrainer = editor.getConstrainer();

    std::vector<int> offered;
    for (const int p : { 75, 100, 125, 135, 150, 160 })
    {
        // With a default of 800 by 600, 75 asks for 600 by 450. If the constrainer's minimum width
        // is 640, the clamp gives 640, which is not 600, so 75 is not offered.
        const auto w = nearest (p * designed.width / 100.0), h = nearest (p * designed.height / 100.0);
        auto t = w, o = h;
        if (constrainer != nullptr)
        {
            const auto clampW = [constrainer] (int x) { return juce::jlimit (constrainer->getMinimumWidth(), constrainer->getMaximumWidth(), x); };
            const auto clampH = [constrainer] (int x) { return juce::jlimit (constrainer->getMinimumHeight(), constrainer->getMaximumHeight(), x); };
            juce::Rectangle<int> bounds (editor.getX(), editor.getY(), clampW (w), clampH (h));
            // The last two flags name the bottom and right edges as moving, so the constrainer
            // treats this as a drag of the lower right corner. Its answer is clamped again because
            // the check may change the size.
            constrainer->checkBounds (bounds, editor.getBounds(), {}, false, false, true, true);
            t = clampW (bounds.getWidth());
            o = clampH (bounds.getHeight());
        }

        // A percentage is offered only if the constrainer leaves it exactly as asked and it fits
        // the display, when that is known. The floor of 1 rules out a size of zero.
        if (w == juce::jmax (t, 1) && h == juce::jmax (o, 1) && (! display.valid || (w <= display.size.width && h <= display.size.height)))
            offered.push_back (p);
    }

    // The timer comes here ten times a second. Leaving an unchanged set alone keeps focus and a
    // half-made click intact.
    if (offered.size() == windowSizeWords.size())
    {
        bool same = true;
        for (size_t i = 0; i < offered.size(); ++i)
            same = same && offered[i] == windowSizeWords[i].percent;
        if (same)
            return;
    }

    const Safe safe (this);
    // The words are about to be deleted, so focus rests on Close meanwhile and the percentage is
    // remembered in order to hand it back.
    std::optional<int> focusedPercent;
    for (const auto& w : windowSizeWords)
        if (hasFocusIn (*w.word))
        {
            focusedPercent = w.percent;
            closeWord.grabKeyboardFocus();
            if (safe == nullptr)
                return;
            break;
        }

    windowSizeWords.clear();
    for (const auto p : offered)
    {
        auto word = std::make_unique<ControllerWord> (juce::String (p) + "%", windowSizeHelp);
        word->displayText = juce::String (p);
        setUpWord (*word, style, juce::Justification::centredLeft, false);
        body->addAndMakeVisible (*word);
        word->onClick = [safe, p]
        { if (safe != nullptr) safe->fitWindow (p); };
        windowSizeWords.push_back ({ p, std::move (word) });
    }

    relayout();

    if (focusedPercent.has_value())
    {
        for (const auto& w : windowSizeWords)
            if (w.percent == *focusedPercent)
            {
                w.word->grabKeyboardFocus();
                return;
            }
        // The size that had focus is no longer offered, so focus goes to the save word instead of
        // staying on Close.
        saveDefaultWord.grabKeyboardFocus();
    }
}

void ControllerSheet::updateWindowSizeWords()
{
    if (editorSize.getStatusText() != windowSizeNote)
    {
        windowSizeNote = editorSize.getStatusText();
        relayout();
    }

    const auto designed = editorSize.getDefaultSize();
    // The width alone gives the candidate percentage, then both sides must match it. With a
    // default of 800 by 600, 1000 by 750 gives 125 and is exact; a width of 1003 also rounds to
    // 125 but is not 1000, so no word lights. The floor of 1 avoids division by zero.
    const auto c = nearest (editor.getWidth() * 100.0 / juce::jmax (designed.width, 1));
    const auto exact = editor.getWidth() == nearest (designed.width * c / 100.0) && editor.getHeight() == nearest (c * designed.height / 100.0);

    for (auto& w : windowSizeWords)
        w.word->setToggleState (exact && w.percent == c, juce::dontSendNotification);
}

void ControllerSheet::fitWindow (int percent)
{
    // Resizing an editor belongs on the message thread, so a call from another thread, or after
    // the manager has gone, does nothing.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        return;

    const auto designed = editorSize.getDefaultSize();
    const orvan::ui::WindowSize wanted { nearest (percent * designed.width / 100.0), nearest (percent * designed.height / 100.0) };
    const auto constrained = editorSize.constrain (wanted);
    const auto display = editorSize.getDisplayArea();

    auto size = constrained;
    juce::String note;
    // With no known display, the constrained size is used without a note. Otherwise the note says
    // either that even the fitted size is larger than the display, or that the size was changed to
    // fit it; it stays empty if neither holds.
    if (display.valid)
    {
        size = editorSize.fitToDisplay (wanted, display.size);
        if (display.size.width < size.width || display.size.height < size.height)
            note = orvan::ui::EditorSize::minimumExceedsDisplayText;
        else if (size != constrained)
            note = orvan::ui::EditorSize::fittedToDisplayText;
    }

    const Safe safe (this);
    // Set before the resize, because that can reach parentSizeChanged(), which reads this text
    // through updateWindowSizeWords().
    editorSize.setStatusText (note);
    editorSize.applySize (size, true);
    // Only updates the words: a rebuild here could delete the one whose onClick is still running.
    if (safe != nullptr)
        updateWindowSizeWords();
}
} // namespace tarvel::midi
