#pragma once

#include <juce_core/juce_core.h>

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

    bool operator== (const Mapping& other) const noexcept
    {
        return parameter == other.parameter && cc == other.cc && channel == other.channel && min == other.min
               && max == other.max && highResolution == other.highResolution && toggle == other.toggle;
    }

    bool operator!= (const Mapping& other) const noexcept { return ! operator== (other); }
};
} // namespace tarvel::midi
