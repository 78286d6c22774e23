#pragma once

#include "ui_kit/FeelSettings.h"
#include "ui_kit/GestureCoalescer.h"
#include "ui_kit/WheelAccumulator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace tarvel
{
class GuardedUndo;
} // namespace tarvel

namespace orvan::ui
{
/** Turns typed text into a number: trimmed, one trailing suffix removed
    (ignoring case), then a whole C-locale strtod number that fits a float.
    Empty when the text is not such a number. */
std::optional<float> parseValueText (const juce::String& text, const juce::String& suffix);

/** Applies one plain value to a parameter as one unnamed undo transaction and
    one begin, set and end gesture. Nothing happens when the parameter is
    already at that value. The entry pointer tells whether the asker still exists. */
void commitParameterValue (juce::RangedAudioParameter& parameter,
                           tarvel::GuardedUndo* undo,
                           float plainValue,
                           juce::Component::SafePointer<juce::Component> entry);

/** The number at the start of a value text with trailing zeros (and a bare
    point) removed and "-0" shown as "0"; the rest of the text is unchanged. */
juce::String numericPrefix (const juce::String& text);

/**
    A small field that shows one parameter's value and lets the user type an
    exact one. Return or a focus change commits the typed value as one undoable
    change; Escape cancels; text that does not parse or lies outside the range
    is refused with a message and kept for correction. Wheel and arrow keys step
    the value in one coalesced gesture per burst ("Adjust value" in the undo
    history), and a reset-modifier click returns the parameter to its default.
*/
class ParameterValueEntry : public juce::Component,
                            public juce::SettableTooltipClient
{
public:
    struct Style
    {
        juce::Colour background { 0xff14161a };
        juce::Colour text { 0xffe0e3e8 };
        juce::Colour accent { 0xffff684e };
    };

    /** The undo wrapper may be null: commits then name no transaction. */
    ParameterValueEntry (juce::RangedAudioParameter& parameter,
                         const juce::String& name,
                         const juce::String& tooltip,
                         tarvel::GuardedUndo* undo);
    ~ParameterValueEntry() override;

    /** Replaces both converters, closing the typing field without applying it. */
    void setConverters (std::function<juce::String (float)> newValueToText,
                        std::function<std::optional<float> (const juce::String&)> newTextToValue);

    /** Replaces the step feel, ending a running step gesture first. */
    void setStyle (const FeelSettings& newFeel);

    /** UI scale, clamped to 0.75 .. 2.5. */
    void setScale (float newScale);
    float getScale() const noexcept { return scale; }

    void beginEditing();
    /** True when the field is closed afterwards (or was not open). */
    bool commitEditing();
    void cancelEditing();

    /** Runs onInteractionStart, then asks canInteract; false when the entry was destroyed. */
    bool canEdit();

    void endGestureAndRepaint();
    void clearError();

    /** Copies the style into the typing field; owners call it after changing the style. */
    void applyEditorColours();

    bool isEditing() const noexcept { return editing; }
    bool hasError() const noexcept { return error; }
    float getShownValue() const noexcept { return value; }
    juce::TextEditor& getTypingField() noexcept { return editor; }

    std::function<bool()> canInteract;
    std::function<void()> onInteractionStart;

    bool drawsBackground = true;
    juce::Justification justification { juce::Justification::centredLeft };
    bool showsName = true;
    Style style;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

private:
    /** Where the name and value are painted, inside the frame. */
    juce::Rectangle<int> getTextArea() const;
    /** Where the value text is painted: the text area below the name row. */
    juce::Rectangle<int> getValueArea() const;

    bool interactionAllowed() const;
    void closeField();
    void hideField();
    void handleFocusLeavingField();

    juce::RangedAudioParameter& parameter;
    tarvel::GuardedUndo* const undo;
    const juce::String name;
    juce::String startText;
    juce::String rejectedText;
    float value = 0.0f;
    float scale = 1.0f;
    bool editing = false;
    bool error = false;
    std::function<juce::String (float)> valueToText;
    std::function<std::optional<float> (const juce::String&)> textToValue;
    FeelSettings feel;
    juce::TextEditor editor;
    juce::ParameterAttachment attachment;
    GestureCoalescer gesture;
    WheelAccumulator wheel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueEntry)
};
} // namespace orvan::ui
