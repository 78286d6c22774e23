/*
 * Builds the kit's fonts, the kerned one on top of the plain one, and picks the height of a
 * slider's value text; a slider without the property gets 13.5.
 */
#include "ui_kit/glass/GlassFonts.h"

#include "ui_kit/JuceCompat.h"

namespace orvan::glass
{
juce::Font glassFont (float height, bool bold)
{
    return velmora::compat::makeFont (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
}

juce::Font glassFontWithKerning (float height, float extraKerning, bool bold)
{
    return glassFont (height, bold).withExtraKerningFactor (extraKerning);
}

float getValueFontHeight (const juce::Slider& slider)
{
    return static_cast<bool> (slider.getProperties()["ovTightValue"]) ? 10.5f : 13.5f;
}
} // namespace orvan::glass
