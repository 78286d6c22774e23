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

/** True when JSON text holds, outside its strings, a number whose integer
    part has more than 18 digits or whose exponent has more than 9. JUCE
    7.0.5's JSON parser multiplies those up in signed integers (64 and 32
    bits) and overflows, so text from outside is refused before it reaches
    the parser. (Fraction digits are safe.) */
inline bool hasOverlongJsonInteger (const juce::String& text)
{
    bool inString = false, escaped = false;
    int run = 0, limit = 0;
    juce::juce_wchar previous = 0, beforePrevious = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
            run = 0;
        }
        else if (c >= '0' && c <= '9')
        {
            if (run == 0)
            {
                const auto exponent = previous == 'e' || previous == 'E' || ((previous == '+' || previous == '-') && (beforePrevious == 'e' || beforePrevious == 'E'));
                limit = exponent ? 9 : previous == '.' ? 0 : 18;
            }
            if (++run > limit && limit > 0)
                return true;
        }
        else
        {
            run = 0;
        }
        beforePrevious = previous;
        previous = c;
    }
    return false;
}
} // namespace velmora::compat
