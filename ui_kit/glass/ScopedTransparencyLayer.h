#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvan::glass
{
/** Begins a transparency layer when asked to and ends it when it goes out of
    scope, so an early return in a paint routine can never leave the layer open. */
class ScopedTransparencyLayer
{
public:
    ScopedTransparencyLayer (juce::Graphics& context, bool shouldBegin, float opacity)
        : g (context), active (shouldBegin)
    {
        if (active)
            g.beginTransparencyLayer (opacity);
    }

    ~ScopedTransparencyLayer()
    {
        if (active)
            g.endTransparencyLayer();
    }

    bool isActive() const noexcept { return active; }

private:
    juce::Graphics& g;
    const bool active;

    JUCE_DECLARE_NON_COPYABLE (ScopedTransparencyLayer)
};
} // namespace orvan::glass
