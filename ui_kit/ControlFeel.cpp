/*
 * Turns raw mouse and modifier input into control behaviour: which keys mean fine or reset, and
 * where a dragged or stepped value lands. The functions keep no state between calls apart from the
 * cached host check. Stepping converts the value to a grid coordinate, moves it with stepRound,
 * converts it back and clamps it.
 */
#include "ui_kit/ControlFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace orvan::ui
{
FeelModifiers getFeelModifiersForHost (bool hostIsProTools) noexcept
{
    // Pro Tools keeps Shift and Ctrl for itself.
    if (hostIsProTools)
        return { juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), juce::ModifierKeys (juce::ModifierKeys::altModifier) };

    return { juce::ModifierKeys (juce::ModifierKeys::shiftModifier), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) };
}

FeelModifiers getFeelModifiers()
{
    static const bool isProTools = juce::PluginHostType().isProTools();
    return getFeelModifiersForHost (isProTools);
}

bool modifiersAreExactly (juce::ModifierKeys modifiers, juce::ModifierKeys wanted) noexcept
{
    return modifiers.withoutMouseButtons().getRawFlags() == wanted.withoutMouseButtons().getRawFlags();
}

bool isPlainLeftPress (const juce::MouseEvent& e) noexcept
{
    return e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown() && ! e.mods.isMiddleButtonDown();
}

double snapToInterval (double value, const FeelSettings& feel) noexcept
{
    // A zero or negative interval turns off the detent as well as the grid.
    if (feel.snapInterval <= 0.0)
        return value;

    if (feel.detentTolerance > 0.0 && std::abs (value - feel.detentValue) <= feel.detentTolerance)
        return feel.detentValue;

    // Grid points are multiples of the interval counted from zero, not from feel.origin. With
    // interval 10 and tolerance 2, 48.5 becomes 50 but 47 stays.
    const auto gridPoint = std::round (value / feel.snapInterval) * feel.snapInterval;
    return std::abs (value - gridPoint) <= feel.snapTolerance ? gridPoint : value;
}

double stepRound (double coordinate, int direction) noexcept
{
    const auto nearest = std::round (coordinate);

    // The tolerance absorbs rounding error: without it, 2.9999999 stepped up would give 3, not 4,
    // and the control would seem stuck.
    if (std::abs (coordinate - nearest) < 0.001)
        return nearest + direction;

    return direction <= 0 ? std::floor (coordinate) : std::ceil (coordinate);
}

double quantiseStep (double value, int direction, const FeelSettings& feel, bool fine, double rangeStart, double rangeEnd) noexcept
{
    const auto lo = std::min (rangeStart, rangeEnd);
    const auto hi = std::max (rangeStart, rangeEnd);
    const auto e = fine ? feel.fineStep : feel.step;
    auto x = value;

    switch (feel.stepMode)
    {
        case FeelSettings::linearSteps:
            if (e > 0.0 && lo < hi)
            {
                // The step is a fraction of the range: over 0 to 200 with step 0.25, 60 is
                // coordinate 1.2, so up gives 100.
                const auto t = juce::jlimit (0.0, 1.0, stepRound ((x - lo) / (hi - lo) / e, direction) * e);
                x = lo + t * (hi - lo);
            }
            break;

        case FeelSettings::absoluteSteps:
            if (e > 0.0)
                x = feel.origin + stepRound ((x - feel.origin) / e, direction) * e;
            break;

        case FeelSettings::logarithmicSteps:
            if (e > 1.0)
            {
                const auto o = feel.origin <= 0.0 ? 1.0 : feel.origin;
                // The floor keeps the logarithm finite for zero or negative values. With origin 1
                // and ratio 2, 5 steps up to 8 or down to 4.
                const auto k = stepRound (std::log (std::max (x, 1.0e-6) / o) / std::log (e), direction);
                x = o * std::pow (e, k);
            }
            break;

        default:
            break;
    }

    return juce::jlimit (lo, hi, x);
}
} // namespace orvan::ui
