/*
 * Shows one parameter's value and lets the user change it by typing, stepping or resetting. Typed
 * text goes from beginEditing to commitEditing, which parses, checks and snaps it before
 * commitParameterValue writes it in a gesture of its own; wheel and arrow steps go through the
 * gesture member, which groups them. The attachment brings parameter changes back into value,
 * which paint shows. The owner's hooks can veto an edit. Hooks and host calls may also delete the
 * entry, which is why methods hold a SafePointer across them.
 */
#include "ui_kit/ParameterValueEntry.h"

#include "engine/GuardedUndo.h"
#include "ui_kit/ControlFeel.h"
#include "ui_kit/glass/GlassFonts.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace orvan::ui
{
namespace
{
const juce::Colour errorColour { 0xffff8677 };

juce::juce_wchar foldCase (juce::juce_wchar c) noexcept
{
    return c < 0x10000 ? juce::CharacterFunctions::toLowerCase (c) : c;
}

// Compares backwards from the last character. An empty suffix matches any text, so parseValueText
// checks for that first.
bool endsWithIgnoringCase (const juce::String& text, const juce::String& suffix)
{
    const auto textLength = text.length();
    const auto suffixLength = suffix.length();

    if (suffixLength > textLength)
        return false;

    for (int i = 1; i <= suffixLength; ++i)
        if (foldCase (text[textLength - i]) != foldCase (suffix[suffixLength - i]))
            return false;

    return true;
}

// Typed numbers always use '.', whatever the user's locale says.
double parseInCLocale (const char* text, char** end)
{
    // Created once, on the first call, and kept for the life of the process. If that fails, strtod
    // is used and follows the current locale.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));

    if (cLocale == static_cast<locale_t> (nullptr))
        return std::strtod (text, end);

    return strtod_l (text, end, cLocale);
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// A decimal number as a user types one: an optional sign, digits with an
// optional '.' (or a '.' and digits), an optional exponent. strtod takes more
// ("0x3e8", "inf", "nan", "infinity"), none of which is a typed value.
bool isDecimalNumber (const char* p) noexcept
{
    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    for (; isDigit (*p); ++p)
        ++digits;

    if (*p == '.')
        for (++p; isDigit (*p); ++p)
            ++digits;

    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "-"
    // don't.
    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (! isDigit (*p))
            return false;
        while (isDigit (*p))
            ++p;
    }

    return *p == '\0';
}

int R (float x) noexcept
{
    return juce::roundToInt (x);
}
} // namespace

// Returns nothing unless the whole text, less the suffix, is one number. With the suffix "dB", "
// -6.5 db " is trimmed to "-6.5 db", then cut to "-6.5", and gives -6.5. The suffix is optional in
// the typed text.
std::optional<float> parseValueText (const juce::String& text, const juce::String& suffix)
{
    auto t = text.trim();

    if (suffix.isNotEmpty() && endsWithIgnoringCase (t, suffix))
        t = t.substring (0, std::max (0, t.length() - suffix.length())).trimEnd();

    if (t.isEmpty())
        return std::nullopt;

    const auto utf8 = t.toStdString();

    if (! isDecimalNumber (utf8.c_str()))
        return std::nullopt;

    char* end = nullptr;
    // strtod leaves errno alone on success, so an old ERANGE has to be cleared for the test below
    // to mean anything.
    errno = 0;
    const auto number = parseInCLocale (utf8.c_str(), &end);

    if (end == utf8.c_str() || end == nullptr || *end != '\0')
        return std::nullopt;

    // Checked as a double before narrowing: 1e39 is a finite double but lies beyond the largest
    // float, so it is refused here.
    if (errno == ERANGE || ! std::isfinite (number) || std::abs (number) > (double) std::numeric_limits<float>::max())
        return std::nullopt;

    return static_cast<float> (number);
}

// Writes one plain value as a complete gesture in its own undo transaction. The parameter must
// outlive the call; entry stands for the control that asked, and the value is dropped if that
// control goes away on the way.
void commitParameterValue (juce::RangedAudioParameter& parameter,
                           tarvel::GuardedUndo* undo,
                           float plainValue,
                           juce::Component::SafePointer<juce::Component> entry)
{
    const auto& range = parameter.getNormalisableRange();
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (plainValue));

    // An unchanged value leaves no empty undo step and sends the host no gesture.
    if (juce::approximatelyEqual (parameter.getValue(), normalised))
        return;

    if (undo != nullptr)
        undo->beginNewTransaction();

    if (entry == nullptr)
        return;

    parameter.beginChangeGesture();

    // A listener may delete the entry during beginChangeGesture. The value is then skipped, but
    // the end below is still sent, since the host needs each begin matched by an end.
    if (entry != nullptr)
        parameter.setValueNotifyingHost (normalised);

    parameter.endChangeGesture();
}

juce::String numericPrefix (const juce::String& text)
{
    int numberLength = 0;

    while (numberLength < text.length() && juce::String ("+-0123456789.").containsChar (text[numberLength]))
        ++numberLength;

    auto number = text.substring (0, numberLength);
    const auto rest = text.substring (numberLength);

    // Zeros are cut only after a decimal point; without this test "100" would turn into "1".
    if (number.containsChar ('.'))
    {
        number = number.trimCharactersAtEnd ("0");

        if (number.endsWithChar ('.'))
            number = number.dropLastCharacters (1);
    }

    // "-0.0" has been cut down to "-0" by now; the sign is dropped.
    if (number == "-0")
        number = "0";

    return number + rest;
}

//==============================================================================
ParameterValueEntry::ParameterValueEntry (juce::RangedAudioParameter& p,
                                          const juce::String& entryName,
                                          const juce::String& tooltip,
                                          tarvel::GuardedUndo* undoWrapper)
    : parameter (p), undo (undoWrapper), name (entryName), attachment (
                                                               p,
                                                               [this] (float newValue)
                                                               {
                                                                   // Keeps a copy of the plain value for paint and for
                                                                   // the comparison in commitEditing. Edits made here
                                                                   // also come back this way, so no other code in the
                                                                   // class sets it.
                                                                   value = newValue;
                                                                   repaint();
                                                               },
                                                               nullptr)
{
    setName (name);
    setTitle (name);
    setWantsKeyboardFocus (true);
    setTooltip (tooltip);

    valueToText = [this] (float v)
    {
        // The value is snapped before conversion, so the text shows a value the parameter can
        // really hold.
        const auto& range = parameter.getNormalisableRange();
        return parameter.getText (range.convertTo0to1 (range.snapToLegalValue (v)), 64);
    };
    textToValue = [] (const juce::String& t)
    { return parseValueText (t, {}); };

    editor.setName (name + " exact value");
    editor.setFont (orvan::glass::glassFont (14.0f * scale, false));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setSelectAllWhenFocused (true);
    editor.setMultiLine (false);
    // A caret blinks on a timer of its own that never stops, hidden field or
    // not: the field has one only while it is open.
    editor.setCaretVisible (false);
    editor.onReturnKey = [this]
    { commitEditing(); };
    editor.onEscapeKey = [this]
    { cancelEditing(); };
    editor.onFocusLost = [this]
    { handleFocusLeavingField(); };
    editor.onTextChange = [this]
    {
        // A change callback that arrives with the refused text still in the field keeps the error;
        // the mark goes once the text differs.
        if (! (error && editor.getText() == rejectedText))
            clearError();

        repaint();
    };
    addChildComponent (editor);

    gesture.setParameter (&parameter);

    // Captures the undo wrapper itself and not this entry, so the hook doesn't depend on the entry
    // being alive. A whole burst of steps falls under the one transaction begun here.
    if (undo != nullptr)
        gesture.setOnGestureStart ([wrapper = undo]
                                   { wrapper->beginNewTransaction ("Adjust value"); });

    // Runs the attachment's callback with the current parameter value, so value is right before
    // the first paint.
    attachment.sendInitialUpdate();
    applyEditorColours();
}

ParameterValueEntry::~ParameterValueEntry()
{
    // Tearing the field down moves the focus; that must commit nothing.
    editor.onFocusLost = nullptr;
    editing = false;
    gesture.endGesture();
}

//==============================================================================
bool ParameterValueEntry::interactionAllowed() const
{
    // With no canInteract set, edits are allowed.
    if (! canInteract)
        return true;

    // Calls a copy, so the function object stays alive even if the callback replaces canInteract.
    const auto allowed = canInteract;
    return allowed();
}

// Runs onInteractionStart and only then asks canInteract, so the hook can change the answer. False
// also means the hook may have deleted this entry, so callers must return without touching
// members.
bool ParameterValueEntry::canEdit()
{
    juce::Component::SafePointer<ParameterValueEntry> safe (this);

    if (onInteractionStart)
    {
        const auto hook = onInteractionStart;
        hook();
    }

    if (safe == nullptr)
        return false;

    return interactionAllowed();
}

void ParameterValueEntry::setConverters (std::function<juce::String (float)> newValueToText,
                                         std::function<std::optional<float> (const juce::String&)> newTextToValue)
{
    // Closed first, since startText was made by the old converter and can't be compared with text
    // from the new one. Typed text is discarded.
    closeField();
    valueToText = std::move (newValueToText);
    textToValue = std::move (newTextToValue);
    repaint();
}

void ParameterValueEntry::setStyle (const FeelSettings& newFeel)
{
    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    // Ends the open burst before the feel changes, so one gesture isn't stepped on two grids. The
    // host hears of the end and may delete the entry, hence the check.
    gesture.endGesture();

    if (safe != nullptr)
        feel = newFeel;
}

void ParameterValueEntry::setScale (float newScale)
{
    scale = juce::jlimit (0.75f, 2.5f, newScale);
    editor.setFont (orvan::glass::glassFont (14.0f * scale, false));
    // setFont alone affects text inserted later; this restyles what the field already holds.
    // resized then places the text anew for the new line height.
    editor.applyFontToAllText (editor.getFont());
    resized();
    repaint();
}

void ParameterValueEntry::applyEditorColours()
{
    editor.setColour (juce::TextEditor::backgroundColourId, style.background);
    editor.setColour (juce::TextEditor::textColourId, style.text);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, style.accent.withAlpha ((juce::uint8) 0x4c));
}

//==============================================================================
void ParameterValueEntry::beginEditing()
{
    // interactionAllowed comes before canEdit so that a vetoed press doesn't run
    // onInteractionStart. canEdit asks again, as the hook may have changed the answer.
    if (! isEnabled() || editing || ! interactionAllowed() || ! canEdit())
        return;

    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    gesture.endGesture();

    if (safe == nullptr || ! interactionAllowed())
        return;

    clearError();
    editing = true;
    // Kept so that commitEditing can tell whether the user changed anything.
    startText = valueToText (value);
    editor.setText (startText, false);
    editor.setCaretVisible (true);
    editor.setVisible (true);
    // The field must be visible by now, because JUCE gives no keyboard focus to a hidden
    // component.
    editor.grabKeyboardFocus();
    editor.selectAll();
    repaint();
}

// Returns false only when the text stays in the field, refused or vetoed. A true result can come
// with the entry already deleted, so a caller must not use members after it without a check of its
// own.
bool ParameterValueEntry::commitEditing()
{
    if (! editing)
        return true;

    const auto typed = editor.getText();

    // Unchanged text writes nothing. The shown text may be rounded: if 0.3333 opens as "0.33",
    // pressing return must not set the parameter to 0.33.
    if (typed == startText)
    {
        cancelEditing();
        return true;
    }

    if (! interactionAllowed())
        return false;

    const auto parsed = textToValue (typed);
    const auto& range = parameter.getNormalisableRange();

    // Both bounds are allowed. A number outside them is refused, not clamped: with a range of 0 to
    // 10, "10" is taken and "12" brings the error.
    if (parsed.has_value() && std::isfinite (*parsed) && range.start <= *parsed && *parsed <= range.end)
    {
        const auto snapped = range.snapToLegalValue (*parsed);
        juce::Component::SafePointer<ParameterValueEntry> safe (this);

        // Cleared before the field is hidden: hiding it moves the focus, and
        // handleFocusLeavingField would otherwise commit a second time.
        editing = false;
        clearError();
        hideField();

        if (safe != nullptr && snapped != value)
            commitParameterValue (parameter, undo, snapped, juce::Component::SafePointer<juce::Component> (this));

        if (safe != nullptr)
            repaint();

        return true;
    }

    error = true;
    rejectedText = typed;

    // A bound whose text is empty ("MAX", "OFF" open as nothing) is named by its number.
    const auto boundText = [this] (float bound)
    {
        const auto text = valueToText (bound);
        return text.isNotEmpty() ? text : numericPrefix (juce::String (bound));
    };
    const auto message = "Invalid value. Enter " + boundText (range.start) + " to " + boundText (range.end);
    editor.setTooltip (message);
    setDescription (message);
    // The error mark takes room from the field when no name is shown, so the layout is redone.
    resized();
    repaint();
    return false;
}

void ParameterValueEntry::closeField()
{
    // Cleared before hideField, so the focus change it causes commits nothing.
    editing = false;
    clearError();
    hideField();
    repaint();
}

void ParameterValueEntry::hideField()
{
    editor.setVisible (false);
    editor.setCaretVisible (false);
}

void ParameterValueEntry::cancelEditing()
{
    closeField();
}

void ParameterValueEntry::clearError()
{
    // Remembered before the reset, so the layout is redone only when an error mark really goes
    // away.
    const auto hadError = error;
    error = false;
    rejectedText = {};
    setDescription ({});
    editor.setTooltip (getTooltip());

    if (hadError)
        resized();
}

// Decides what becomes of the text when the focus leaves: valid text is committed, refused text is
// dropped, and unchanged text just closes the field.
void ParameterValueEntry::handleFocusLeavingField()
{
    // While edits are vetoed, changed text is neither committed nor lost: the field stays open
    // with it.
    if (editing && editor.getText() != startText && canInteract && ! interactionAllowed())
        return;

    if (editing && ! commitEditing())
        cancelEditing(); // a refused text is dropped once the focus has left
}

void ParameterValueEntry::endGestureAndRepaint()
{
    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    gesture.endGesture();

    if (safe != nullptr)
        repaint();
}

//==============================================================================
void ParameterValueEntry::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ParameterValueEntry::mouseExit (const juce::MouseEvent&)
{
    // Leaving the control ends a burst at once instead of waiting for the idle time.
    endGestureAndRepaint();
}

void ParameterValueEntry::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || e.mods.isRightButtonDown() || e.mods.isPopupMenu())
        return;

    if (! interactionAllowed())
        return;

    // Any other accepted press opens the field; only an exact match of the reset modifiers goes on
    // to the reset below.
    if (! modifiersAreExactly (e.mods, getFeelModifiers().reset))
    {
        beginEditing();
        return;
    }

    if (! canEdit())
        return;

    juce::Component::SafePointer<ParameterValueEntry> safe (this);
    // The field is closed before the reset, so half-typed text can't be committed over the default
    // when the focus moves.
    cancelEditing();
    gesture.endGesture();

    // getDefaultValue is normalised while commitParameterValue takes a plain value, hence the
    // conversion. If the parameter is already at its default, nothing is written.
    if (safe != nullptr && interactionAllowed())
        commitParameterValue (parameter, undo, parameter.convertFrom0to1 (parameter.getDefaultValue()), juce::Component::SafePointer<juce::Component> (this));
}

void ParameterValueEntry::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    // While the field is open or a button is held, the wheel does nothing, so a step can't change
    // the value under the text being typed.
    if (! isEnabled() || editing || e.mods.isAnyMouseButtonDown())
        return;

    if (! interactionAllowed())
        return;

    const auto steps = wheel.consume (details, e.eventTime.toMilliseconds());

    // Zero means the movement hasn't yet added up to a whole step. The open gesture is kept alive,
    // so slow scrolling stays one burst.
    if (steps == 0)
        gesture.keepAlive();
    else if (canEdit())
        gesture.stepBy (steps, feel, e.mods.isShiftDown());
}

bool ParameterValueEntry::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        beginEditing();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey && editing)
    {
        cancelEditing();
        return true;
    }

    const auto mods = key.getModifiers().withoutMouseButtons();

    // Only shift, which selects fine steps, may be held. With any other modifier the key is left
    // unhandled and can serve as a shortcut elsewhere.
    if ((mods.getRawFlags() & ~juce::ModifierKeys::shiftModifier) != 0)
        return false;

    const auto code = key.getKeyCode();
    int direction = 0;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;
    else
        return false;

    // A vetoed arrow key still counts as handled, so it doesn't travel on to a parent component.
    if (! interactionAllowed() || ! canEdit())
        return true;

    gesture.stepBy (direction, feel, mods.isShiftDown());
    return true;
}

void ParameterValueEntry::focusGained (FocusChangeType)
{
    repaint();
}

void ParameterValueEntry::focusLost (FocusChangeType)
{
    endGestureAndRepaint();
}

void ParameterValueEntry::enablementChanged()
{
    if (isEnabled())
    {
        repaint();
        return;
    }

    // Disabling drops unfinished text and closes an open gesture, so the host isn't left with one
    // that no further input would end.
    cancelEditing();
    endGestureAndRepaint();
}

//==============================================================================
void ParameterValueEntry::paint (juce::Graphics& g)
{
    const auto s = scale;
    // One less than the size, because the frame starts at 0.5: its lines then run through pixel
    // centres and stay inside the bounds.
    const auto W = (float) std::max (getWidth() - 1, 0);
    const auto H = (float) std::max (getHeight() - 1, 0);
    // Counts focus in the child text field too, so the frame stays highlighted while typing.
    const auto focused = hasKeyboardFocus (true);
    const auto enabled = isEnabled();

    if (drawsBackground)
    {
        const juce::Rectangle<float> field (0.5f, 0.5f, W, H);
        g.setColour (style.background);
        g.fillRoundedRectangle (field, 4.0f);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x47));
        g.drawLine (4.5f, 1.5f, W - 3.5f, 1.5f);
        g.setColour (style.text.withAlpha ((juce::uint8) 0x0d));
        g.drawLine (4.5f, H - 0.5f, W - 3.5f, H - 0.5f);

        juce::Colour outline;

        if (error)
            outline = errorColour;
        else if (focused)
            outline = style.accent;
        else
            outline = style.text.withAlpha (isMouseOver (false) ? 0.45f : 0.16f);

        g.setColour (outline);
        g.drawRoundedRectangle (field, 4.0f, focused || error ? 1.4f : 1.0f);
    }
    else if (focused || error)
    {
        g.setColour (error ? errorColour : style.accent.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, std::max (W - 3.0f, 0.0f), std::max (H - 3.0f, 0.0f)), 3.0f, 1.0f);
    }

    const auto textArea = getTextArea();
    const auto nameRow = showsName ? textArea.withHeight (std::min (textArea.getHeight(), R (14.0f * s))) : textArea;
    const auto valueArea = getValueArea();

    if (showsName)
    {
        g.setColour (style.text.withAlpha (enabled ? 0.65f : 0.3f));
        g.setFont (orvan::glass::glassFontWithKerning (10.0f * s, 0.06f, false));
        auto row = nameRow;

        // Leaves room at the right end of the row for the "!" drawn below.
        if (error)
            row.setWidth (std::max (0, row.getWidth() - R (16.0f * s)));

        g.drawText (name.toUpperCase(), row, juce::Justification::centredLeft, false);
    }

    if (error)
    {
        const auto markWidth = std::min (textArea.getWidth(), R (14.0f * s));
        g.setColour (style.text);
        g.setFont (orvan::glass::glassFont (12.0f * s, false));
        g.drawText ("!", nameRow.withTrimmedLeft (nameRow.getWidth() - markWidth), juce::Justification::centred, false);
    }

    // While editing, the field shows the text in this place; painting the value as well would show
    // it twice.
    if (! editing)
    {
        auto area = valueArea;

        if (error && ! showsName)
            area.setWidth (std::max (0, area.getWidth() - R (16.0f * s)));

        g.setColour (style.text.withAlpha (enabled ? 1.0f : 0.4f));
        g.setFont (orvan::glass::glassFont (14.0f * s, false));
        g.drawText (valueToText (value), area, justification, false);
    }
}

void ParameterValueEntry::resized()
{
    const auto s = scale;
    const auto x = R (5.0f * s);
    const auto y = R (3.0f * s) + (showsName ? R (15.0f * s) : 0);
    auto width = std::max (getWidth() - 2 * R (5.0f * s), 0);
    auto height = std::max (getHeight() - 2 * R (3.0f * s), 0);

    if (error && ! showsName)
        width = std::max (0, width - R (16.0f * s));

    if (showsName)
        height = std::max (0, height - R (15.0f * s));

    editor.setBounds (x, y, width, height);

    // The typed text starts on the pixels the shown text stood on: no border
    // or indents of JUCE's own, and the field's vertical centring moved onto
    // the value area's (a bottom border moves the text up half a pixel each).
    // Painted text centred on a half pixel lands on the row above, so the
    // field's text goes to that row.
    const auto valueArea = getValueArea();
    const auto lineHeight = editor.getFont().getHeight();
    const auto shownTop = std::ceil ((float) valueArea.getY() + ((float) valueArea.getHeight() - lineHeight) * 0.5f - 0.5f);
    // At scale 1, 40 high with a name, y is 18 and height 19, and the value area starts at 18 and
    // is 18 high. With a line height of 14, shownTop is ceil(19.5) = 20, so lift is 4 - 19 + 14 =
    // -1. That gives a bottom border of 1, and the text centred in the remaining 18 starts at 20
    // as well. A positive lift becomes a top indent instead.
    const auto lift = juce::roundToInt (2.0f * (shownTop - (float) y) - (float) height + lineHeight);
    editor.setBorder (juce::BorderSize<int> (0, 0, std::max (0, -lift), 0));
    editor.setIndents (std::max (0, valueArea.getX() - x), std::max (0, lift));
}

juce::Rectangle<int> ParameterValueEntry::getTextArea() const
{
    const auto s = scale;
    return { R (9.0f * s), R (4.0f * s), std::max (getWidth() - 2 * R (9.0f * s), 0), std::max (getHeight() - 2 * R (4.0f * s), 0) };
}

juce::Rectangle<int> ParameterValueEntry::getValueArea() const
{
    const auto textArea = getTextArea();
    // Trims the same height that paint gives the name row; the two must change together or the
    // name and value will overlap or drift apart.
    return showsName ? textArea.withTrimmedTop (std::min (textArea.getHeight(), R (14.0f * scale))) : textArea;
}
} // namespace orvan::ui
