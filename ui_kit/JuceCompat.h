#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

/*  Small stand-ins for JUCE facilities newer than the JUCE we build against.
    Everything that papers over a missing JUCE API lives here, so moving to a
    newer JUCE is a matter of deleting from this one file. */
namespace velmora::compat
{
/** The font a newer JUCE builds from FontOptions (name, style, height): the
    height is in pixels, as FontOptions has it. */
inline juce::Font makeFont (const juce::String& typefaceName, const juce::String& typefaceStyle, float height)
{
    return juce::Font (typefaceName, typefaceStyle, height);
}

/** approximatelyEqual with a relative tolerance: |a - b| within tolerance
    times the larger magnitude (or exactly equal, for two zeros). */
template <typename Type>
bool approximatelyEqualRelative (Type a, Type b, Type relativeTolerance) noexcept
{
    if (a == b)
        return true;

    return std::abs (a - b) <= relativeTolerance * std::max (std::abs (a), std::abs (b));
}
} // namespace velmora::compat
