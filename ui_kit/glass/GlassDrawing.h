#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace orvan::glass
{
/** c with its alpha byte replaced (alphas given as bytes in the drawing code). */
inline juce::Colour withAlphaByte (juce::Colour c, int alphaByte) noexcept
{
    return c.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, alphaByte)));
}

/** c with an alpha given as a fraction, rounded to the nearest byte. */
inline juce::Colour withAlphaFraction (juce::Colour c, float alpha) noexcept
{
    return c.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f))));
}

/** The stroke the glass drawing uses for arcs and open paths. */
inline juce::PathStrokeType roundedStroke (float width) noexcept
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

/** A rectangle whose width and height are never negative. */
inline juce::Rectangle<float> nonNegative (float x, float y, float w, float h) noexcept
{
    return { x, y, std::max (0.0f, w), std::max (0.0f, h) };
}

/** Point at angle a (radians, clockwise from 12 o'clock) and radius r from a centre. */
inline juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle) noexcept
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

/** A circular arc around a centre, for stroking. */
inline juce::Path arcPath (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path p;
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return p;
}
} // namespace orvan::glass
