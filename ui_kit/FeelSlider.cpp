/*
 * Turns mouse, wheel, key and menu input on a slider into value changes wrapped in drag
 * notifications. A new interaction passes beginInteraction, which runs the owner's hook and may
 * refuse; after that either JUCE's own drag code runs on an adjusted position, or stepValue and
 * resetWithGesture set the value directly. Wheel and key steps share one open gesture, which a
 * timer ends after a pause. Hooks and listeners may delete the slider at many points, so
 * SafePointers are checked before members are used again.
 */
#include "ui_kit/FeelSlider.h"

#include "ui_kit/ControlFeel.h"
#include "ui_kit/ControllerLink.h"

#include <new>

namespace orvan::ui
{
namespace
{
int nowMs() noexcept
{
    return (int) juce::Time::getMillisecondCounter();
}
} // namespace

/** Marks the slider's own value changes, so startedDragging does not run the
    interaction hook a second time. Survives the slider being destroyed. */
class FeelSlider::ScopedInternalChange
{
public:
    explicit ScopedInternalChange (FeelSlider& s)
        : slider (&s), previous (s.internalChange)
    {
        s.internalChange = true;
    }

    // Restores the earlier value rather than false, so a nested scope that ends does not clear the
    // flag for the one around it.
    ~ScopedInternalChange()
    {
        if (auto* s = slider.getComponent())
            s->internalChange = previous;
    }

private:
    juce::Component::SafePointer<FeelSlider> slider;
    const bool previous;
};

/** A drag notification, and so a host gesture, that ends only while its
    slider exists: the hooks and listeners told of its start may delete the
    slider, and then there is nothing left to end. */
class FeelSlider::GuardedDrag
{
public:
    explicit GuardedDrag (juce::Slider& s)
        : slider (&s)
    {
        // Built in raw storage because a normal member's destructor would run in any case, and
        // this one must be skipped once the slider is gone.
        new (storage) juce::Slider::ScopedDragNotification (s);
    }

    ~GuardedDrag()
    {
        // The notification holds only a reference; when the slider is gone its
        // destructor, which would tell that slider, is not run.
        if (slider != nullptr)
            std::launder (reinterpret_cast<juce::Slider::ScopedDragNotification*> (storage))->~ScopedDragNotification();
    }

    bool sliderExists() const noexcept { return slider != nullptr; }

private:
    juce::Component::SafePointer<juce::Slider> slider;
    alignas (juce::Slider::ScopedDragNotification) unsigned char storage[sizeof (juce::Slider::ScopedDragNotification)];

    JUCE_DECLARE_NON_COPYABLE (GuardedDrag)
};

FeelSlider::FeelSlider() = default;

FeelSlider::~FeelSlider()
{
    stopTimer();
    // Ends an open wheel gesture while the slider is still whole, so its listeners hear the end of
    // the drag.
    wheelGesture.reset();
    onInteractionStart = nullptr;
    canInteract = nullptr;
}

bool FeelSlider::holdsFineModifier (juce::ModifierKeys modifiers) const noexcept
{
    // All bits of the fine modifier must be held; further modifiers do not matter.
    const auto fine = getFeelModifiers().fine.getRawFlags();
    return (modifiers.getRawFlags() & fine) == fine;
}

// Styles with two or three thumbs, which the wheel code leaves to JUCE because stepValue moves a
// single value.
bool FeelSlider::isMultiValueStyle() const noexcept
{
    const auto style = getSliderStyle();
    return style == TwoValueHorizontal || style == TwoValueVertical || style == ThreeValueHorizontal || style == ThreeValueVertical;
}

//==============================================================================
bool FeelSlider::beginInteraction (bool endWheelBurst)
{
    // A hook or listener that calls back in while the gate is running is turned away. busy is
    // lowered again below unless the slider was destroyed, when there is no member left to write.
    if (busy)
        return false;

    juce::Component::SafePointer<FeelSlider> safe (this);
    busy = true;

    if (endWheelBurst)
        endWheelGesture();

    if (safe != nullptr && onInteractionStart)
    {
        // Called through a copy, since the hook may replace onInteractionStart or delete the
        // slider and would otherwise destroy the function being run.
        const auto hook = onInteractionStart;
        hook();
    }

    if (safe == nullptr)
        return false;

    busy = false;

    // Checked after the hook, which may have disabled the slider.
    if (! isEnabled())
        return false;

    if (canInteract)
    {
        const auto allowed = canInteract;

        if (! allowed())
            return false;
    }

    // canInteract may have deleted the slider even though it gave permission.
    return safe != nullptr;
}

void FeelSlider::clearJuceClickReset()
{
    // JUCE resets on a single click with Alt unless told otherwise; the
    // feel's reset modifier is the only one.
    setDoubleClickReturnValue (isDoubleClickReturnEnabled(), getDoubleClickReturnValue(), juce::ModifierKeys());
}

void FeelSlider::resetWithGesture()
{
    // Declared before the drag, so the flag is already set when the notification calls
    // startedDragging and is restored only after the drag has ended.
    ScopedInternalChange change (*this);
    GuardedDrag drag (*this);

    if (drag.sliderExists())
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
}

void FeelSlider::visibilityChanged()
{
    // A hidden slider closes its gesture at once instead of leaving the host waiting for the idle
    // timer.
    if (! isVisible())
        endWheelGesture();
}

void FeelSlider::parentHierarchyChanged()
{
    if (getParentComponent() == nullptr)
        endWheelGesture();
}

void FeelSlider::endWheelGesture()
{
    stopTimer();

    // Moved out first: ending the drag notifies listeners, which may call back in.
    auto gesture = std::move (wheelGesture);
    gesture.reset();
}

// Moves the value by whole steps, as one change for the listeners however many steps there are.
// The first call of a burst passes the gate and opens the gesture; later calls join it and just
// renew its activity time.
void FeelSlider::stepValue (int steps, bool fine)
{
    if (busy || ! isEnabled() || steps == 0)
        return;

    juce::Component::SafePointer<FeelSlider> safe (this);

    if (wheelGesture == nullptr && ! beginInteraction (false))
        return;

    if (safe == nullptr)
        return;

    ScopedInternalChange change (*this);
    lastActivityMs = nowMs();

    if (wheelGesture == nullptr)
    {
        creatingGesture = true;
        // Held in a local first, because listeners told of the drag start may delete the slider
        // and the wheelGesture member with it.
        auto gesture = std::make_unique<GuardedDrag> (*this);

        if (! gesture->sliderExists())
            return;

        wheelGesture = std::move (gesture);
        creatingGesture = false;
    }

    if (! isTimerRunning())
        startTimer (tickMs);

    const auto direction = steps > 0 ? 1 : -1;
    auto v = getValue();

    for (int i = 0; i < std::abs (steps); ++i)
    {
        if (feel.stepMode != FeelSettings::linearSteps)
        {
            // Each step starts from the result of the one before, so several steps in one event
            // land where single ones would.
            v = quantiseStep (v, direction, feel, fine, getMinimum(), getMaximum());
            continue;
        }

        const auto e = fine ? feel.fineStep : feel.step;

        // A step of zero or less would break the division below, so the value stays as it is.
        if (e <= 0.0)
            break;

        // Works in units of the step: a proportion of 0.42 with a step of 0.05 is 8.4 steps, which
        // stepRound takes on in the given direction before the product turns it back into a
        // proportion. The limit below stops at the ends of the travel.
        const auto t = stepRound (valueToProportionOfLength (v) / e, direction) * e;
        v = proportionOfLengthToValue (juce::jlimit (0.0, 1.0, t));
    }

    setValue (v, juce::sendNotificationSync);
}

void FeelSlider::timerCallback()
{
    if (nowMs() - lastActivityMs >= idleMs)
        endWheelGesture();
}

//==============================================================================
void FeelSlider::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so that each early return below leaves mouseDrag and mouseUp with a press
    // they must ignore.
    pressReachedSlider = false;

    if (busy)
        return;

    juce::Component::SafePointer<FeelSlider> safe (this);

    if (! isPlainLeftPress (e))
    {
        endWheelGesture();

        if (safe == nullptr)
            return;

        // An empty menu, as for a slider without a parameter or a context, falls through to the
        // normal press.
        if (e.mods.isRightButtonDown())
        {
            auto menu = createControllerMenu();

            if (menu.getNumItems() > 0)
            {
                // A menu takes its look from its own setting, not from its target.
                menu.setLookAndFeel (&getLookAndFeel());
                // A menu closed by a choice can leave its picture where it
                // covered the window, which is not always told to paint there again.
                menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                    [safe] (int)
                                    {
                                        if (safe != nullptr)
                                            safe->getTopLevelComponent()->repaint();
                                    });
                return;
            }
        }

        // Other buttons drag as JUCE lets them, through the same gate.
        if (! beginInteraction (false))
            return;

        ScopedInternalChange change (*this);
        lastPosition = virtualPosition = e.position;
        pressReachedSlider = true;
        clearJuceClickReset();
        juce::Slider::mouseDown (e);
        return;
    }

    if (! beginInteraction (true))
        return;

    // This press resets the value and is kept from JUCE, so the movement that follows does not
    // drag.
    if (isDoubleClickReturnEnabled() && modifiersAreExactly (e.mods, getFeelModifiers().reset))
    {
        resetWithGesture();
        return;
    }

    // JUCE's mouseDown can call startedDragging, which would run the interaction hook again after
    // beginInteraction has done so.
    ScopedInternalChange change (*this);
    // Both positions start at the press; mouseDrag then lets them drift apart during fine
    // movement.
    lastPosition = virtualPosition = e.position;
    fineDrag = holdsFineModifier (e.mods);
    pressReachedSlider = true;
    clearJuceClickReset();
    juce::Slider::mouseDown (e);
}

void FeelSlider::mouseDrag (const juce::MouseEvent& e)
{
    // JUCE keeps dragging state from its last press: a press it never saw
    // (a reset click, a vetoed or menu press) must not drag.
    if (! pressReachedSlider)
        return;

    fineDrag = holdsFineModifier (e.mods);
    // Adds scaled movement to a virtual position that JUCE sees instead of the real one. With a
    // scale of 0.1, 30 pixels of mouse travel count as 3. Because only the difference since the
    // last event is scaled, pressing or releasing the modifier during a drag causes no jump.
    virtualPosition += (e.position - lastPosition) * (float) (fineDrag ? feel.fineDragScale : 1.0);
    lastPosition = e.position;

    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (virtualPosition));
}

void FeelSlider::mouseUp (const juce::MouseEvent& e)
{
    // The end of a drag notifies listeners, which may delete the slider before the flags are
    // cleared.
    juce::Component::SafePointer<FeelSlider> safe (this);

    // Uses the same virtual position as the drag, so the release does not jump to the real
    // pointer.
    if (pressReachedSlider)
        juce::Slider::mouseUp (e.withNewPosition (virtualPosition));

    if (safe != nullptr)
    {
        fineDrag = false;
        pressReachedSlider = false;
    }
}

void FeelSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (busy)
        return;

    if (! beginInteraction (isPlainLeftPress (e)))
        return;

    // JUCE's double-click reset, with a gesture that survives the slider.
    const auto resetValue = getDoubleClickReturnValue();

    if (isDoubleClickReturnEnabled() && getSliderStyle() != IncDecButtons && getMinimum() <= resetValue && resetValue <= getMaximum())
        resetWithGesture();
}

void FeelSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& details)
{
    if (! isEnabled() || ! isScrollWheelEnabled() || isMultiValueStyle())
    {
        juce::Slider::mouseWheelMove (e, details);
        return;
    }

    const auto eventTime = e.eventTime.toMilliseconds();

    if (eventTime == lastWheelEventTime)
        return; // the same event delivered twice

    lastWheelEventTime = eventTime;

    // Written as a negated less-than, so an empty range and a NaN limit are both refused.
    if (e.mods.isAnyMouseButtonDown() || ! (getMinimum() < getMaximum()))
        return;

    const auto steps = wheel.consume (details, eventTime);

    // Movement too small for a step still keeps an open gesture alive, so slow scrolling is not
    // split by the idle timer.
    if (steps == 0)
    {
        if (wheelGesture != nullptr)
            lastActivityMs = nowMs();
        return;
    }

    juce::Component::SafePointer<FeelSlider> safe (this);
    // Closes an open text box and keeps what was typed, so the step starts from that value. This
    // may notify listeners, hence the check before stepping.
    hideTextBox (false);

    if (safe != nullptr)
        stepValue (steps, e.mods.isShiftDown());
}

bool FeelSlider::keyPressed (const juce::KeyPress& key)
{
    if (isEnabled())
    {
        // Mouse button flags are removed so that the exact comparison below sees keyboard
        // modifiers alone. Arrows with anything but Shift go on to JUCE.
        const auto mods = key.getModifiers().withoutMouseButtons();
        const auto code = key.getKeyCode();
        const auto isArrow = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                             || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;

        if (isArrow && (mods.getRawFlags() == 0 || mods.getRawFlags() == juce::ModifierKeys::shiftModifier))
        {
            const auto up = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
            stepValue (up ? 1 : -1, mods.isShiftDown());
            // The key counts as handled even when the step is refused, so the arrow does not also
            // act elsewhere.
            return true;
        }
    }

    return juce::Slider::keyPressed (key);
}

void FeelSlider::startedDragging()
{
    // Presses, steps and resets have passed the gate already. What remains are drags JUCE starts
    // by itself, which get the hook but not the canInteract veto.
    if (internalChange)
        return;

    juce::Component::SafePointer<FeelSlider> safe (this);

    if (! creatingGesture)
        endWheelGesture();

    if (safe != nullptr && onInteractionStart)
    {
        const auto hook = onInteractionStart;
        hook();
    }
}

double FeelSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    // Typed values and fine drags keep their exact value; snapping is for coarse dragging.
    if (dragMode == notDragging || fineDrag)
        return attemptedValue;

    return snapToInterval (attemptedValue, feel);
}

//==============================================================================
juce::PopupMenu FeelSlider::createControllerMenu()
{
    juce::PopupMenu menu;
    const auto parameterId = getControllerParameter (*this);

    if (parameterId.isEmpty())
        return menu;

    auto* context = findControllerContext (*this);

    if (context == nullptr)
        return menu;

    // The menu is shown asynchronously, so the context or the slider may be gone when an item is
    // chosen. The items therefore hold SafePointers and a copy of the ID.
    juce::Component::SafePointer<juce::Component> safeContext (context);
    juce::Component::SafePointer<FeelSlider> safeSlider (this);

    menu.addItem ("Learn controller",
                  [safeContext, safeSlider, parameterId]
                  {
                      if (safeContext == nullptr || safeSlider == nullptr)
                          return;

                      if (auto* learner = dynamic_cast<ControllerContext*> (safeContext.getComponent()))
                          learner->learnController (parameterId);
                  });

    const auto resetValue = getDoubleClickReturnValue();

    // Offered only when the default lies within the slider's current range.
    if (feel.resetEnabled && resetValue >= getMinimum() && resetValue <= getMaximum())
        menu.addItem ("Reset to default",
                      [safeSlider]
                      {
                          if (auto* slider = safeSlider.getComponent())
                              slider->resetToDefaultFromMenu();
                      });

    return menu;
}

void FeelSlider::resetToDefaultFromMenu()
{
    // Passes the gate afresh, as the slider may have been disabled or vetoed while the menu was
    // open.
    if (beginInteraction (true))
        resetWithGesture();
}

//==============================================================================
FeelSliderAttachment::FeelSliderAttachment (juce::RangedAudioParameter& parameter, FeelSlider& s, juce::UndoManager* undoManager)
    : slider (&s), attachment (std::make_unique<juce::SliderParameterAttachment> (parameter, s, undoManager))
{
}

FeelSliderAttachment::~FeelSliderAttachment()
{
    // Ended while the binding still forwards the end to the host.
    if (auto* s = slider.getComponent())
        s->endWheelGesture();

    attachment.reset();
}
} // namespace orvan::ui
