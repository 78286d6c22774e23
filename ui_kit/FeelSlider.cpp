#include "ui_kit/FeelSlider.h"

#include "ui_kit/ControlFeel.h"
#include "ui_kit/ControllerLink.h"

namespace orvan::ui
{
namespace
{
int nowMs() noexcept
{
    return (int) juce::Time::getMillisecondCounter();
}

bool isPlainLeftPress (const juce::MouseEvent& e) noexcept
{
    return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown();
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

    ~ScopedInternalChange()
    {
        if (auto* s = slider.getComponent())
            s->internalChange = previous;
    }

private:
    juce::Component::SafePointer<FeelSlider> slider;
    const bool previous;
};

FeelSlider::FeelSlider() = default;

FeelSlider::~FeelSlider()
{
    stopTimer();
    wheelGesture.reset();
    onInteractionStart = nullptr;
    canInteract = nullptr;
}

bool FeelSlider::holdsFineModifier (juce::ModifierKeys modifiers) const noexcept
{
    const auto fine = getFeelModifiers().fine.getRawFlags();
    return (modifiers.getRawFlags() & fine) == fine;
}

bool FeelSlider::isMultiValueStyle() const noexcept
{
    const auto style = getSliderStyle();
    return style == TwoValueHorizontal || style == TwoValueVertical || style == ThreeValueHorizontal || style == ThreeValueVertical;
}

//==============================================================================
bool FeelSlider::beginInteraction (bool endWheelBurst)
{
    if (busy)
        return false;

    juce::Component::SafePointer<FeelSlider> safe (this);
    busy = true;

    if (endWheelBurst)
        endWheelGesture();

    if (safe != nullptr && onInteractionStart)
    {
        const auto hook = onInteractionStart;
        hook();
    }

    if (safe == nullptr)
        return false;

    busy = false;

    if (! isEnabled())
        return false;

    if (canInteract)
    {
        const auto allowed = canInteract;

        if (! allowed())
            return false;
    }

    return safe != nullptr;
}

void FeelSlider::endWheelGesture()
{
    stopTimer();

    // Moved out first: ending the drag notifies listeners, which may call back in.
    auto gesture = std::move (wheelGesture);
    gesture.reset();
}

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
        auto gesture = std::make_unique<juce::Slider::ScopedDragNotification> (*this);

        if (safe == nullptr)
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
            v = quantiseStep (v, direction, feel, fine, getMinimum(), getMaximum());
            continue;
        }

        const auto e = fine ? feel.fineStep : feel.step;

        if (e <= 0.0)
            break;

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
    pressReachedSlider = false;

    if (busy)
        return;

    juce::Component::SafePointer<FeelSlider> safe (this);

    if (! isPlainLeftPress (e))
    {
        endWheelGesture();

        if (safe == nullptr)
            return;

        if (e.mods.isRightButtonDown())
        {
            auto menu = createControllerMenu();

            if (menu.getNumItems() > 0)
            {
                menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
                return;
            }
        }

        lastPosition = virtualPosition = e.position;
        pressReachedSlider = true;
        juce::Slider::mouseDown (e);
        return;
    }

    if (! beginInteraction (true))
        return;

    ScopedInternalChange change (*this);

    if (isDoubleClickReturnEnabled() && modifiersAreExactly (e.mods, getFeelModifiers().reset))
    {
        juce::Slider::ScopedDragNotification drag (*this);
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
        return;
    }

    lastPosition = virtualPosition = e.position;
    fineDrag = holdsFineModifier (e.mods);
    pressReachedSlider = true;
    juce::Slider::mouseDown (e);
}

void FeelSlider::mouseDrag (const juce::MouseEvent& e)
{
    // JUCE keeps dragging state from its last press: a press it never saw
    // (a reset click, a vetoed or menu press) must not drag.
    if (! pressReachedSlider)
        return;

    fineDrag = holdsFineModifier (e.mods);
    virtualPosition += (e.position - lastPosition) * (float) (fineDrag ? feel.fineDragScale : 1.0);
    lastPosition = e.position;

    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (virtualPosition));
}

void FeelSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<FeelSlider> safe (this);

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

    if (! isPlainLeftPress (e))
    {
        if (isEnabled())
            juce::Slider::mouseDoubleClick (e);
        return;
    }

    if (! beginInteraction (true))
        return;

    ScopedInternalChange change (*this);
    juce::Slider::mouseDoubleClick (e);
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

    if (e.mods.isAnyMouseButtonDown() || ! (getMinimum() < getMaximum()))
        return;

    const auto steps = wheel.consume (details, eventTime);

    if (steps == 0)
    {
        if (wheelGesture != nullptr)
            lastActivityMs = nowMs();
        return;
    }

    juce::Component::SafePointer<FeelSlider> safe (this);
    hideTextBox (false);

    if (safe != nullptr)
        stepValue (steps, e.mods.isShiftDown());
}

bool FeelSlider::keyPressed (const juce::KeyPress& key)
{
    if (isEnabled())
    {
        const auto mods = key.getModifiers().withoutMouseButtons();
        const auto code = key.getKeyCode();
        const auto isArrow = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                             || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;

        if (isArrow && (mods.getRawFlags() == 0 || mods.getRawFlags() == juce::ModifierKeys::shiftModifier))
        {
            const auto up = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
            stepValue (up ? 1 : -1, mods.isShiftDown());
            return true;
        }
    }

    return juce::Slider::keyPressed (key);
}

void FeelSlider::startedDragging()
{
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
    if (! beginInteraction (true))
        return;

    ScopedInternalChange change (*this);
    juce::Slider::ScopedDragNotification drag (*this);
    setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
}
} // namespace orvan::ui
