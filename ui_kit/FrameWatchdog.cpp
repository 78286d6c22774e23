#include "ui_kit/FrameWatchdog.h"

#include <algorithm>

namespace orvan::ui
{
FrameWatchdog::~FrameWatchdog()
{
    stopTimer();
}

double FrameWatchdog::nowSeconds() const
{
    if (clock)
        return clock();

    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void FrameWatchdog::timerCallback()
{
    if (isActive && ! isActive())
    {
        activeSince = -1.0;
        lastFrame = -1.0;
        return;
    }

    const auto now = nowSeconds();

    if (activeSince < 0.0)
        activeSince = now;

    // Vertical-blank frames are arriving, or the watchdog has only just woken.
    if (now - std::max (lastExternalFrame, activeSince) < warmUpSeconds)
    {
        lastFrame = -1.0;
        return;
    }

    const auto interval = lastFrame >= 0.0 ? juce::jlimit (0.0f, 100.0f, (float) ((now - lastFrame) * 1000.0))
                                           : 1000.0f / (float) std::max (1, rateHz);
    ++frameCount;
    lastFrame = now;

    if (onFrame)
        onFrame (interval);
}
} // namespace orvan::ui
