#pragma once

#include "ui_kit/WheelAccumulator.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvan::glass
{
/** A segmented choice control bound to one choice-like parameter: labelled
    segments in a recessed glass track, the selected one lit by an accent glass
    pill that glides to its place.

    The selection follows the parameter at once (automation, presets and undo
    arrive through the attachment); the pill only moves while the owner calls
    animate once per frame. Clicks, arrow keys and the wheel each send one
    complete host gesture. Message thread only. */
class SegmentSelector : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    SegmentSelector (juce::RangedAudioParameter& parameter, const juce::StringArray& choices, bool vertical, juce::String title);
    ~SegmentSelector() override;

    /** The accent pair of the lit pill and the focus ring. */
    void setAccentColours (juce::Colour accent, juce::Colour secondary);

    /** One frame of the pill's glide toward the selected segment. */
    void animate();

    /** The segment under a point, or -1 outside the track. */
    int getSegmentAt (juce::Point<int> position) const;

    /** A new parameter value (plain, not normalised) from the attachment. */
    void onParameterValue (float value);

    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    float getHighlightPosition() const noexcept { return highlightPosition; }
    juce::Colour getAccent() const noexcept { return accent; }
    juce::Colour getSecondaryAccent() const noexcept { return secondaryAccent; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    int getNumSegments() const noexcept { return choices.size(); }
    int clampIndex (int index) const noexcept;
    void send (int index);

    juce::StringArray choices;
    bool vertical = false;
    juce::String title;
    int selectedIndex = 0;
    int hoverIndex = -1;
    float highlightPosition = 0.0f;
    juce::Colour accent { 0xffff4a2b };
    juce::Colour secondaryAccent { 0xffff7d57 };
    orvan::ui::WheelAccumulator wheel;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentSelector)
};
} // namespace orvan::glass
