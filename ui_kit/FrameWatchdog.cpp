#include "ui_kit/FrameWatchdog.h"

#include "ui_kit/TimerPeriod.h"

#include <algorithm>
#include <cmath>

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

void FrameWatchdog::lookAgainIn (double seconds)
{
    // Ticking at the frame rate only while frames are due: waiting, the next
    // tick is the first moment one could be.
    const auto period = getTimerPeriodMs();
    if (period <= 0)
        return;

    retimeIfRunning (*this, juce::jlimit (period, juce::jmax (period, (int) std::ceil (warmUpSeconds * 1000.0)), (int) std::ceil (seconds * 1000.0 - 1.0e-6)));
}

void FrameWatchdog::timerCallback()
{
    if (isActive && ! isActive())
    {
        activeSince = -1.0;
        lastFrame = -1.0;
        lookAgainIn (warmUpSeconds);
        return;
    }

    const auto now = nowSeconds();

    if (activeSince < 0.0)
        activeSince = now;

    // Vertical-blank frames are arriving, or the watchdog has only just woken:
    // nothing can be due before the warm-up has passed since then.
    const auto quiet = now - std::max (lastExternalFrame, activeSince);
    if (quiet < warmUpSeconds)
    {
        lastFrame = -1.0;
        lookAgainIn (warmUpSeconds - quiet);
        return;
    }

    lookAgainIn (0.0);

    const auto interval = lastFrame >= 0.0 ? juce::jlimit (0.0f, 100.0f, (float) ((now - lastFrame) * 1000.0))
                                           : 1000.0f / (float) std::max (1, rateHz);
    ++frameCount;
    lastFrame = now;

    if (onFrame)
        onFrame (interval);
}
} // namespace orvan::ui
