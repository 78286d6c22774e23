/*
 * Reduces each event to one signed delta on its dominant axis, then either adds it to the carried
 * remainder (smooth) or rounds it by itself (notched).
 */
#include "ui_kit/WheelAccumulator.h"

#include <cmath>

namespace orvan::ui
{
namespace
{
constexpr float smoothStep = 0.06f;
constexpr float notchStep = 0.42f;
constexpr juce::int64 pauseMs = 500;
} // namespace

int WheelAccumulator::consume (const juce::MouseWheelDetails& wheel, juce::int64 eventTimeMs) noexcept
{
    auto d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (wheel.isReversed)
        d = -d;

    if (d == 0.0f)
        return 0;

    // A pause ends the gesture: what was left over belongs to the old one.
    if (eventTimeMs - lastTimeMs > pauseMs)
        residual = 0.0f;

    lastTimeMs = eventTimeMs;

    if (wheel.isSmooth)
    {
        // A remainder from the opposite direction would swallow the start of the reversed
        // movement.
        if (residual != 0.0f && ((residual > 0.0f) != (d > 0.0f)))
            residual = 0.0f;

        const auto sum = d + residual;
        const auto steps = static_cast<int> (sum / smoothStep);
        // From a residual of 0, a delta of 0.10 gives 1 step and leaves 0.04; another 0.10 makes
        // 0.14, so 2 steps.
        residual = sum - (float) steps * smoothStep;
        return steps;
    }

    residual = 0.0f;
    const auto steps = std::max (1, juce::roundToInt (std::abs (d) / notchStep));
    return d > 0.0f ? steps : -steps;
}
} // namespace orvan::ui
