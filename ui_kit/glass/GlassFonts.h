#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::glass
{
/** The kit's font: the default sans-serif face at a height in pixels (not
    rounded), in the "Bold" or "Regular" style. */
juce::Font glassFont (float height, bool bold);

/** glassFont with an extra kerning factor. */
juce::Font glassFontWithKerning (float height, float extraKerning, bool bold);

/** Height of a slider's value text: 10.5 when its property "ovTightValue" is
    true, else 13.5. */
float getValueFontHeight (const juce::Slider& slider);
} // namespace orvan::glass
