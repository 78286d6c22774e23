/*
 * Runs one parameter's rotary slider and its typed-value readout as two halves that never hold an
 * edit open together. Slider input passes through beginInteraction to the gate built in the
 * constructor, which closes the readout's entry; the readout's own start handler ends the slider's
 * wheel burst and drag in return. Both share the busy flag, which stops one half's closing from
 * starting the other again. Nearly every step can run callbacks that delete the knob, so weak
 * pointers are tested before members are touched again. Values reach the parameter through the
 * slider's attachment, which the destructor drops only after open gestures have ended.
 */
#include "editor/PrecisionKnob.h"

#include "engine/GuardedUndoOwner.h"
#include "ui_kit/ControlFeel.h"
#include "ui_kit/ControllerLink.h"
#include "ui_kit/glass/GlassFonts.h"

namespace vlmui
{
namespace
{
bool isPlainLeft (const juce::MouseEvent& e)
{
    return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown();
}
} // namespace

juce::String leadingNumber (const juce::String& valueText)
{
    // The character filter cuts at the first unit or separator, so "4.00:1" hands "4.00" to
    // numericPrefix, and text that starts with a letter hands over an empty string.
    return orvan::ui::numericPrefix (valueText.initialSectionContainingOnly ("+-0123456789."));
}

//==============================================================================
bool PrecisionKnob::CoordinatedSlider::beginInteraction()
{
    if (! isEnabled())
        return false;

    const juce::Component::SafePointer<CoordinatedSlider> safeThis (this);
    if (gate && ! gate())
        return false;

    // The gate runs outside callbacks that may delete or disable this slider, so the pointer is
    // tested first and the enabled state read again.
    return safeThis != nullptr && isEnabled();
}

// Replays the last stored press or drag event as the release. With no drag pending it does
// nothing, so callers needn't check first.
void PrecisionKnob::CoordinatedSlider::endPendingDrag()
{
    if (! pendingDrag || storedEvent == nullptr || storedEvent->eventComponent == nullptr)
        return;

    // Cleared before the base class runs, so a nested call returns early and the real button
    // release, when it comes, is ignored by mouseUp.
    pendingDrag = false;
    FeelSlider::mouseUp (*storedEvent);
}

void PrecisionKnob::CoordinatedSlider::mouseDown (const juce::MouseEvent& e)
{
    const juce::Component::SafePointer<CoordinatedSlider> safeThis (this);

    // A right press skips the gate: it only finishes a drag in progress, then goes to the base
    // class. No drag becomes pending, so its release is dropped in mouseUp.
    if (e.mods.isRightButtonDown())
    {
        endPendingDrag();
        if (safeThis != nullptr)
            FeelSlider::mouseDown (e);
        return;
    }

    if (! e.mods.isLeftButtonDown() || ! beginInteraction() || safeThis == nullptr)
        return;

    // Wheel burst and old drag must be closed before the new press is stored, because
    // endPendingDrag replays storedEvent and would otherwise release the new press.
    endWheelGesture();
    if (safeThis == nullptr)
        return;
    endPendingDrag();
    if (safeThis == nullptr || ! isEnabled())
        return;

    storedEvent = std::make_unique<juce::MouseEvent> (e);
    // A click with exactly the reset modifiers leaves no drag pending, so movement and release
    // after it can't alter the value.
    const auto resetClick = isDoubleClickReturnEnabled()
                            && orvan::ui::modifiersAreExactly (e.mods, orvan::ui::getFeelModifiers().reset);
    pendingDrag = ! resetClick;
    lastPosition = e.position;
    // The drag starts from the current value's position along the range, not from the pointer, so
    // pressing alone causes no jump.
    dragProportion = valueToProportionOfLength (getValue());
    FeelSlider::mouseDown (e);
}

void PrecisionKnob::CoordinatedSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! pendingDrag || ! isEnabled())
        return;

    // MouseEvent can't be assigned, so each move allocates a fresh copy for endPendingDrag to use.
    storedEvent = std::make_unique<juce::MouseEvent> (e);
    const auto dy = lastPosition.y - e.position.y;
    lastPosition = e.position;
    if (dy == 0.0f)
        return;

    // Only the movement since the last event is scaled, so pressing or releasing the fine modifier
    // in mid-drag changes the speed without a jump.
    const auto fine = orvan::ui::modifiersAreExactly (e.mods, orvan::ui::getFeelModifiers().fine);
    const auto scale = fine ? feel.fineDragScale : 1.0;
    // Moving up raises the value: at a sensitivity of 240, 24 pixels up from 0.5 gives 0.6.
    // Clamping the running total means that turning back after overshooting an end takes effect at
    // once.
    const auto proportion = juce::jlimit (0.0, 1.0, (double) dy * scale / (double) getMouseDragSensitivity() + dragProportion);
    // Kept before snapping. If the snapped value were fed back instead, a slow drag of one pixel
    // at a time could round to the same step forever.
    dragProportion = proportion;

    auto value = proportionOfLengthToValue (proportion);
    if (! fine)
        value = orvan::ui::snapToInterval (value, feel);

    setValue (value, juce::sendNotificationSync);
}

void PrecisionKnob::CoordinatedSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! pendingDrag)
        return;

    pendingDrag = false;
    FeelSlider::mouseUp (e);
}

void PrecisionKnob::CoordinatedSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isPlainLeft (e))
        return;

    const juce::Component::SafePointer<CoordinatedSlider> safeThis (this);
    if (! beginInteraction() || safeThis == nullptr)
        return;

    endWheelGesture();
    if (safeThis == nullptr)
        return;
    endPendingDrag();
    if (safeThis != nullptr && isEnabled())
        FeelSlider::mouseDoubleClick (e);
}

void PrecisionKnob::CoordinatedSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    // A wheel turn with a button held is dropped, so it can't end the drag in progress.
    if (e.mods.isAnyMouseButtonDown())
        return;

    const juce::Component::SafePointer<CoordinatedSlider> safeThis (this);
    if (! beginInteraction() || safeThis == nullptr)
        return;

    // The wheel burst isn't ended here, unlike in the press and double-click handlers, since this
    // event may continue it.
    endPendingDrag();
    if (safeThis != nullptr && isEnabled())
        FeelSlider::mouseWheelMove (e, details);
}

bool PrecisionKnob::CoordinatedSlider::keyPressed (const juce::KeyPress& key)
{
    // Shift is the one modifier let through. Other combinations return false before the gate, so
    // they leave an open entry alone and can travel on to parent components.
    if (key.getModifiers().withoutFlags (juce::ModifierKeys::shiftModifier).isAnyModifierKeyDown())
        return false;

    const juce::Component::SafePointer<CoordinatedSlider> safeThis (this);
    if (! beginInteraction() || safeThis == nullptr)
        return false;

    endPendingDrag();
    return safeThis != nullptr && isEnabled() && FeelSlider::keyPressed (key);
}

//==============================================================================
void PrecisionKnob::Readout::paint (juce::Graphics& g)
{
    const auto focused = hasKeyboardFocus (true);
    // The compact number is for the idle state only. Editing, an error, focus (a child's
    // included), hovering or a missing formatter hand painting to the full entry.
    if (isEditing() || hasError() || focused || isMouseOverOrDragging() || ! formatValue)
    {
        ParameterValueEntry::paint (g);
        return;
    }

    const auto w = getWidth(), h = juce::jmax (getHeight(), 0);
    g.setColour (juce::Colour (0xfff2f5f8).withAlpha ((juce::uint8) (isEnabled() ? 255 : 102)));
    g.setFont (orvan::glass::glassFont (14.0f * getScale(), false));
    g.drawText (formatValue (getShownValue()), juce::Rectangle<int> (3, 0, juce::jmax (w - 6, 0), h), juce::Justification::centred, false);
    g.setColour (juce::Colour (0xff79818c).withAlpha ((juce::uint8) 33));
    // The underline is inset 8 pixels on each side: at width 98 it runs from 8 to 90. Below 16 the
    // length is held at zero rather than going negative.
    g.drawLine (8.0f, (float) h - 1.5f, (float) juce::jmax (w - 16, 0) + 8.0f, (float) h - 1.5f, 0.7f);
}

//==============================================================================
PrecisionKnob::PrecisionKnob (juce::AudioProcessorValueTreeState& state,
                              const juce::String& id,
                              const juce::String& displayName,
                              double defaultValue,
                              orvan::ui::FeelSettings feelSettings,
                              bool utilityStyle)
    : utility (utilityStyle), parameterId (id)
{
    label.setInterceptsMouseClicks (false, false);

    auto* parameter = state.getParameter (id);
    // An unknown id leaves readout and attachment null. The knob still works as an unbound slider,
    // which is why later uses of readout are guarded.
    if (parameter != nullptr)
    {
        auto* owner = dynamic_cast<tarvel::GuardedUndoOwner*> (&state.processor);
        readout = std::make_unique<Readout> (*parameter, displayName, juce::String(), owner != nullptr ? &owner->getGuardedUndo() : nullptr);
    }

    feelSettings.defaultValue = defaultValue;

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setVelocityBasedMode (false);
    slider.setWantsKeyboardFocus (true);
    slider.setName (displayName);
    slider.feel = feelSettings;
    if (feelSettings.resetEnabled)
        slider.setDoubleClickReturnValue (true, defaultValue);

    auto sensitivity = 240;
    if (feelSettings.snapInterval > 0.0 && parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        // Eight pixels of travel per unit on an evenly spread range, but at least 120 for the
        // whole range: a span of 30 gives 240, a span of 10 gives 120 rather than 80.
        sensitivity = juce::jmax (120, juce::roundToInt ((range.end - range.start) * 8.0f));
    }
    slider.setMouseDragSensitivity (sensitivity);

    slider.getProperties().set ("velmoraUtility", utility);
    slider.getProperties().set ("velmoraPrecision", ! utility);

    const juce::WeakReference<PrecisionKnob> weakThis (this);

    if (readout != nullptr)
    {
        // A value named by a word ("MAX", "OFF") has no number to show; the
        // word itself stands in, so the readout never goes blank.
        readout->formatValue = [this] (float value)
        {
            // Looked up at paint time, so it uses the text conversion that the attachment installs
            // on the slider later in this constructor.
            const auto text = slider.getTextFromValue (value);
            const auto number = leadingNumber (text);
            return number.isNotEmpty() ? number : text;
        };
    }

    // Runs before each slider interaction, single wheel events included, so onInteractionStart can
    // fire many times within one burst.
    slider.gate = [this, weakThis]
    {
        if (busy)
            return false;

        // Closing the entry may call back into the readout's handlers. While this is set,
        // canInteract refuses and the start handler returns, so the two halves can't close each
        // other in a loop.
        busy = true;
        if (readout != nullptr)
            readout->cancelEditing();
        if (weakThis == nullptr)
            return false;
        if (readout != nullptr)
            readout->endGestureAndRepaint();
        if (weakThis == nullptr)
            return false;
        if (onInteractionStart)
            onInteractionStart();
        if (weakThis == nullptr)
            return false;

        busy = false;
        // The callback may have disabled the knob or opened the entry again; either one refuses
        // the slider's interaction.
        return isEnabled() && (readout == nullptr || ! readout->isEditing());
    };

    if (readout != nullptr)
    {
        readout->canInteract = [this]
        { return ! busy; };
        // Mirror of the gate for edits that begin in the readout: the slider's wheel burst and
        // drag end before the owner is told.
        readout->onInteractionStart = [this, weakThis]
        {
            if (busy)
                return;

            busy = true;
            slider.endWheelGesture();
            if (weakThis == nullptr)
                return;
            slider.endPendingDrag();
            if (weakThis == nullptr)
                return;
            if (onInteractionStart)
                onInteractionStart();
            if (weakThis != nullptr)
                busy = false;
        };

        readout->showsName = false;
        readout->resized();
        readout->repaint();
        readout->setComponentID (id);
        readout->setStyle (feelSettings);
    }

    addAndMakeVisible (slider);
    if (readout != nullptr)
        addAndMakeVisible (*readout);
    addAndMakeVisible (label);
    label.setText (displayName, juce::dontSendNotification);

    if (readout != nullptr)
    {
        readout->setName (displayName);
        readout->getTypingField().setName (displayName);
    }

    orvan::ui::setControllerParameter (slider, id);

    // Gives the slider the parameter's range and text conversion, which the drag's proportions and
    // the readout's number depend on.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, state.undoManager);

    setUiScale (1.0f);
}

PrecisionKnob::~PrecisionKnob()
{
    // Comes first so that a drag or wheel burst still open can end while the attachment is there
    // to pass it on.
    dismissEntry();
    attachment.reset();
    readout.reset();
}

void PrecisionKnob::setUiScale (float scale)
{
    uiScale = scale;
    label.setFont (orvan::glass::glassFontWithKerning (10.0f, 0.045f, false));
    // The readout never scales below 1, though the layout does: a scale of 0.5 halves the
    // precision style's readout bounds but not its text.
    if (readout != nullptr)
        readout->setScale (juce::jmax (scale, 1.0f));
    resized();
}

void PrecisionKnob::dismissEntry()
{
    // This can be reached from a callback inside the gate, so the old state is restored at the end
    // instead of false, leaving the outer call's lock in place.
    const auto wasBusy = busy;
    busy = true;
    const juce::WeakReference<PrecisionKnob> weakThis (this);

    if (readout != nullptr)
    {
        readout->cancelEditing();
        readout->endGestureAndRepaint();
    }
    if (weakThis == nullptr)
        return;

    slider.endWheelGesture();
    if (weakThis == nullptr)
        return;
    slider.endPendingDrag();
    if (weakThis == nullptr)
        return;

    busy = wasBusy;
}

void PrecisionKnob::visibilityChanged()
{
    // A hidden knob may never receive the release that would end its drag, so the gesture is
    // closed here.
    if (! isVisible())
        dismissEntry();
}

void PrecisionKnob::enablementChanged()
{
    if (! isEnabled())
        dismissEntry();
}

void PrecisionKnob::resized()
{
    const auto s = uiScale;
    const auto w = getWidth(), h = getHeight();
    const auto px = [s] (float n)
    { return juce::roundToInt (n * s); };

    if (! utility)
    {
        label.setJustificationType (juce::Justification::centred);
        const auto labelHeight = juce::jmin (h, px (18.0f));
        label.setBounds (0, 0, w, labelHeight);

        // Height goes to the label first, then the readout, and the slider takes the rest. At
        // scale 1 and 120 by 150, the label gets 18, the readout 28 from y 122, and the slider 99
        // after a 5 pixel gap. At height 40 the readout shrinks to 22 and the slider to nothing.
        const auto l = juce::jmax (0, juce::jmin (px (28.0f), h - labelHeight));
        const auto m = px (7.0f);
        const auto readoutWidth = juce::jmin (px (98.0f), juce::jmax (w - 2 * m, 0));
        if (readout != nullptr)
            readout->setBounds ((w - readoutWidth) / 2, h - l, readoutWidth, l);

        const auto d = h - labelHeight - l;
        slider.setBounds (0, labelHeight, w, juce::jmax (0, d - juce::jmin (d, px (5.0f))));
        return;
    }

    label.setJustificationType (juce::Justification::centredLeft);
    // The label width is fixed by its text, so the constructor sets the text before the first
    // layout.
    const auto f = juce::jmin (w, label.getText() == "LOOKAHEAD" ? px (84.0f) : px (49.0f));
    label.setBounds (0, 0, f, h);

    const auto k = juce::jmax (36, px (36.0f));
    const auto r = w - f;
    const auto c = juce::jmin (r, k);
    // The slider keeps at least 36 pixels at small scales. If only 30 remain beside the label, it
    // is centred on them and overhangs by 3 on each side.
    slider.setBounds (f + (c - k) / 2, (h - k) / 2, k, k);

    const auto g = juce::jmin (px (5.0f), r - c);
    const auto readoutHeight = juce::jmax (24, px (28.0f));
    // The readout takes the remaining width: at scale 1 and 160 by 40, the label ends at 49, the
    // slider at 85, and the readout starts at 90 with width 70.
    if (readout != nullptr)
        readout->setBounds (f + c + g, (h - readoutHeight) / 2, r - c - g, readoutHeight);
}
} // namespace vlmui
