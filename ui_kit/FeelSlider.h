#pragma once

#include "ui_kit/FeelSettings.h"
#include "ui_kit/WheelAccumulator.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvan::ui
{
/**
    The kit's slider: fine drag, modifier-click reset, wheel and arrow-key
    steps on the feel's grid grouped into one drag (and so one parameter
    gesture) per burst, drag snapping with a detent, owner hooks that run
    before every user edit and may veto it, and a right-click menu with
    "Learn controller" and "Reset to default".

    Bind it to a parameter with FeelSliderAttachment: every path here that
    changes the value does so inside a drag notification, and an open wheel or
    key burst is ended (the host told) before the binding, the slider or its
    place on screen goes. Hooks and listeners may delete the slider; nothing
    here touches it afterwards. The only single-click reset is the feel's
    reset modifier: JUCE's own single-click modifier is cleared.
*/
class FeelSlider : public juce::Slider,
                   public juce::Timer
{
public:
    static constexpr int idleMs = 400;
    static constexpr int tickMs = 60;

    FeelSlider();
    ~FeelSlider() override;

    /** The gate every user edit passes: runs onInteractionStart, then asks
        canInteract. False when busy, disabled, vetoed or destroyed by the hook. */
    bool beginInteraction (bool endWheelBurst);

    /** One wheel or arrow-key step burst of a number of steps. */
    void stepValue (int steps, bool fine);

    /** Ends an open wheel or key burst (and with it the parameter gesture). */
    void endWheelGesture();

    /** True while a wheel or key burst is open. */
    bool isWheelBurstOpen() const noexcept { return wheelGesture != nullptr; }

    /** The right-click menu for a control marked with a controller parameter
        inside a ControllerContext; empty (no items) otherwise. */
    juce::PopupMenu createControllerMenu();

    FeelSettings feel;
    std::function<void()> onInteractionStart;
    std::function<bool()> canInteract;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void startedDragging() override;
    double snapValue (double attemptedValue, DragMode dragMode) override;
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    class ScopedInternalChange;
    class GuardedDrag;

    bool holdsFineModifier (juce::ModifierKeys modifiers) const noexcept;
    void clearJuceClickReset();
    void resetWithGesture();
    bool isMultiValueStyle() const noexcept;
    void resetToDefaultFromMenu();

    WheelAccumulator wheel;
    juce::Point<float> lastPosition, virtualPosition;
    bool fineDrag = false;
    bool pressReachedSlider = false;
    std::unique_ptr<GuardedDrag> wheelGesture;
    bool creatingGesture = false;
    bool busy = false;
    bool internalChange = false;
    int lastActivityMs = 0;
    juce::int64 lastWheelEventTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeelSlider)
};

/**
    JUCE's slider attachment for a FeelSlider: binds it to a parameter with an
    undo manager, and ends the slider's open wheel or key burst, telling the
    host, before the binding goes. Destroy it before the slider, or after: both
    are safe.
*/
class FeelSliderAttachment
{
public:
    FeelSliderAttachment (juce::RangedAudioParameter& parameter, FeelSlider& slider, juce::UndoManager* undoManager = nullptr);
    ~FeelSliderAttachment();

private:
    juce::Component::SafePointer<FeelSlider> slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (FeelSliderAttachment)
};
} // namespace orvan::ui
