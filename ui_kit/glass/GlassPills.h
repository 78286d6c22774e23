#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvan::glass
{
/** Paints one lit glass pill (a pressed or toggled-on surface) in the accent pair. */
void drawLitGlass (juce::Graphics& g,
                   juce::Rectangle<float> area,
                   juce::Colour accent,
                   juce::Colour secondary,
                   float cornerRadius,
                   bool pressed);

/** Paints one idle glass pill in the kit's neutral colours. */
void drawIdleGlass (juce::Graphics& g,
                    juce::Rectangle<float> area,
                    float cornerRadius,
                    bool highlighted,
                    bool pressed);
} // namespace orvan::glass
