#pragma once

#include <juce_events/juce_events.h>

namespace orvan::ui
{
/** Moves a running timer to another period. A stopped timer stays stopped,
    and one already at that period is left alone: starting it again would
    begin its count afresh, so a timer retimed on every tick might never fire. */
inline void retimeIfRunning (juce::Timer& timer, int periodMs)
{
    if (timer.isTimerRunning() && timer.getTimerInterval() != periodMs)
        timer.startTimer (periodMs);
}
} // namespace orvan::ui
