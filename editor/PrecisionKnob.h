#pragma once

#include "ui_kit/FeelSlider.h"
#include "ui_kit/ParameterValueEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace vlmui
{
/** The tidy number a value text starts with, without what follows it:
    "-18.0 dB" gives "-18", "4.00:1" gives "4", "MAX" gives "". */
juce::String leadingNumber (const juce::String& valueText);

/**
    The editor's knob: a name, a rotary slider and a readout that is also the
    knob's exact-value entry, bound to one parameter. Either half can start an
    edit; starting one ends whatever the other has open (an entry, a wheel
    burst, a pending drag). The precision style stacks label, knob and
    readout; the utility style sets them in a row. Message thread only.
*/
class PrecisionKnob : public juce::Component
{
public:
    /** The slider: a relative drag that never jumps to the pointer, with the
        kit's steps, resets and menu, behind the knob's gate. */
    class CoordinatedSlider : public orvan::ui::FeelSlider
    {
    public:
        using orvan::ui::FeelSlider::beginInteraction;

        /** True when enabled and the gate agrees, and still enabled afterwards. */
        bool beginInteraction();

        /** Ends a drag that was started but not released, as if released where it was last seen. */
        void endPendingDrag();

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool keyPressed (const juce::KeyPress&) override;
        double snapValue (double attemptedValue, DragMode) override { return attemptedValue; }

        std::function<bool()> gate;
        bool isDragPending() const noexcept { return pendingDrag; }

    private:
        bool pendingDrag = false;
        juce::Point<float> lastPosition;
        double dragProportion = 0.0;
        std::unique_ptr<juce::MouseEvent> storedEvent;
    };

    /** The readout: the exact entry, shown as a compact number while idle. */
    class Readout : public orvan::ui::ParameterValueEntry
    {
    public:
        using orvan::ui::ParameterValueEntry::ParameterValueEntry;
        void paint (juce::Graphics&) override;
        std::function<juce::String (float)> formatValue;
    };

    PrecisionKnob (juce::AudioProcessorValueTreeState& state,
                   const juce::String& parameterId,
                   const juce::String& displayName,
                   double defaultValue,
                   orvan::ui::FeelSettings feel,
                   bool utility);
    ~PrecisionKnob() override;

    void setUiScale (float scale);

    /** Closes the exact entry and its error and ends every pending gesture of both halves. */
    void dismissEntry();

    void resized() override;
    void visibilityChanged() override;
    void enablementChanged() override;

    std::function<void()> onInteractionStart;

    CoordinatedSlider& getSlider() noexcept { return slider; }
    /** The readout; null when the parameter state has no such parameter. */
    Readout* getReadout() noexcept { return readout.get(); }
    juce::Label& getLabel() noexcept { return label; }
    bool isUtility() const noexcept { return utility; }
    float getUiScale() const noexcept { return uiScale; }
    const juce::String& getParameterId() const noexcept { return parameterId; }

private:
    bool busy = false;
    juce::Label label;
    CoordinatedSlider slider;
    std::unique_ptr<Readout> readout;
    const bool utility;
    float uiScale = 1.0f;
    const juce::String parameterId;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PrecisionKnob)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrecisionKnob)
};
} // namespace vlmui
