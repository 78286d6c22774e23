#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace tarvel::midi
{
/** One controller binding as stored in the "Controller" tree: a parameter
    driven by a control-change number on a channel, over a normalised range. */
struct Mapping
{
    juce::String parameter;
    int cc = 0; // 0-119, except 6, 38 and 96-101
    int channel = 0; // 0 = any, 1-16
    float min = 0.0f; // normalised; min above max reverses
    float max = 1.0f;
    bool highResolution = false; // 14-bit pair cc / cc + 32, cc below 32
    bool toggle = false; // boolean parameters only

    /** A name, a CC that is neither reserved nor above 119, a channel up to
        16, a finite range inside 0..1, and 14-bit only below CC 32 and never
        with toggle. */
    bool isValid() const noexcept
    {
        const auto ccBits = static_cast<unsigned> (cc);
        const auto reserved = ccBits == 6 || ccBits == 38 || (ccBits >= 96 && ccBits <= 101);
        const auto inRange = [] (float v) { return std::isfinite (v) && v >= 0.0f && v <= 1.0f; };
        return parameter.isNotEmpty() && ccBits <= 119 && ! reserved && static_cast<unsigned> (channel) <= 16 && inRange (min) && inRange (max)
               && (! highResolution || (cc < 32 && ! toggle));
    }

    bool operator== (const Mapping& other) const noexcept
    {
        return parameter == other.parameter && cc == other.cc && channel == other.channel && min == other.min
               && max == other.max && highResolution == other.highResolution && toggle == other.toggle;
    }

    bool operator!= (const Mapping& other) const noexcept { return ! operator== (other); }
};
} // namespace tarvel::midi
