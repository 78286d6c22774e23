#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace orvan::ui
{
/**
    Drives the editor's frame refresh when the display's vertical-blank
    callbacks stop: once none has arrived for warmUpSeconds it delivers frames
    at its own timer rate, and it falls silent again as soon as they return.

    The owner sets the fields directly, starts the timer at 1000 / rateHz ms and
    writes lastExternalFrame (seconds on the high-resolution counter) in each
    vertical-blank callback. While no frame is due (blanks arriving, the owner
    inactive) the running timer waits until the first moment one could be,
    at most the warm-up, and ticks at 1000 / rateHz ms again once it delivers.
*/
struct FrameWatchdog : public juce::Timer
{
    FrameWatchdog() = default;
    ~FrameWatchdog() override;

    /** The owner's timer period for rateHz: 1000 / rateHz ms, or 0 (stopped) below 1 Hz. */
    int getTimerPeriodMs() const noexcept { return rateHz < 1 ? 0 : 1000 / rateHz; }

    void timerCallback() override;

    std::function<void (float)> onFrame;
    std::function<bool()> isActive;
    /** Seconds on the high-resolution counter when empty; a test may stand in for it. */
    std::function<double()> clock;
    double warmUpSeconds = 0.25;
    int rateHz = 30;
    double lastExternalFrame = -1.0;
    double activeSince = -1.0;
    double lastFrame = -1.0;
    int frameCount = 0;

private:
    /** Seconds on the clock lastExternalFrame uses. */
    double nowSeconds() const;
    /** Sets the running timer's next tick: the given time, within one period and the warm-up. */
    void lookAgainIn (double seconds);
};
} // namespace orvan::ui
