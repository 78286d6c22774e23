/*
 * Derives each item's opacity and offset from one shared clock. The start call arms the run, each
 * advance moves the clock, and the getters only read that state, so painting can ask them
 * repeatedly within a frame.
 */
#include "ui_kit/glass/StaggeredReveal.h"

#include "ui_kit/glass/GlassPainters.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace orvan::glass
{
namespace
{
// The shortest run, so a single item still gets a visible entrance.
constexpr float minimumSpan = 520.0f;
} // namespace

void StaggeredReveal::start() noexcept
{
    state = armed;
    elapsed = 0.0f;
}

void StaggeredReveal::advance (float frameIntervalMs) noexcept
{
    if (state == armed)
    {
        state = running;
        return;
    }

    if (state != running)
        return;

    elapsed += std::max (0.0f, frameIntervalMs);
    if (elapsed >= getSpan())
        state = idle;
}

float StaggeredReveal::getSpan() const noexcept
{
    // With 40 ms stagger and 280 ms per item, eight items take 7 * 40 + 280 = 560 ms; seven or
    // fewer reach 520 at most, so the minimum applies.
    return std::max (minimumSpan, (float) (count - 1) * stagger + itemDuration);
}

StaggeredReveal::ItemState StaggeredReveal::getItemState (int index) const
{
    if (state == armed)
        return { 0.0f, distance };

    if (state != running)
        return { 1.0f, 0.0f };

    const auto k = juce::jlimit (0, std::max (0, count - 1), index);
    const auto p = easeOut ((elapsed - (float) k * stagger) / std::max (1.0f, itemDuration));
    return { p, (1.0f - p) * distance };
}

float StaggeredReveal::getOverallProgress() const
{
    if (state == armed)
        return 0.0f;

    if (state != running)
        return 1.0f;

    const auto span = getSpan();
    const auto lead = 0.3f * span;
    return easeOut ((elapsed - lead) / std::max (1.0f, span - lead));
}
} // namespace orvan::glass
