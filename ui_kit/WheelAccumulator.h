#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::ui
{
/** Turns wheel deltas into whole steps: notched wheels step per notch, smooth
    wheels (trackpads) carry what is left over into the next event. */
struct WheelAccumulator
{
    /** The signed number of steps for one wheel event at a time in milliseconds; 0 for none. */
    int consume (const juce::MouseWheelDetails& wheel, juce::int64 eventTimeMs) noexcept;

    float residual = 0.0f;
    juce::int64 lastTimeMs = 0;
};
} // namespace orvan::ui
