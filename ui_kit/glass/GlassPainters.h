#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvan::glass
{
/** The ease curve of the kit's motion, cubic-bezier (0.16, 1, 0.3, 1): fast
    start, long soft landing. The input is clamped to 0..1. */
float easeOut (float x);

/** How a glass backdrop is layered; each strength is an alpha-like amount and a
    layer whose value is not above 0 is skipped. */
struct GlassBackdropStyle
{
    float fill = 0.03f; ///< alpha of a flat fill in the base colour
    float glow = 0.15f; ///< strength of the main radial glow
    float secondGlow = 0.06f; ///< strength of the hue-shifted side glow
    float hueShift = 0.06f; ///< hue offset of the side glow, in turns
    float floorGlow = 0.085f; ///< strength of the glow rising from the bottom edge
    float vignette = 0.14f; ///< corner darkening (capped at 0.2 when drawn)
    float grain = 0.008f; ///< grain opacity (capped at 0.012 when drawn)
    float glowX = 0.5f; ///< main glow centre, proportion of the width
    float glowY = 0.3f; ///< main glow centre, proportion of the height
    float haze = 0.11f; ///< strength of the small bright core at the glow centre
};

/** The 128 x 128 film-grain tile: black and white specks of 0.25..0.75 alpha
    from a fixed seed, so every call gives the same tile. */
juce::Image makeGrainTile();

/** Tiles the grain over an area at min (opacity, 0.012). The tile is built on
    every call, so draw grain into cached images rather than every frame. */
void drawGrain (juce::Graphics& g, juce::Rectangle<float> area, float opacity);

/** Darkens the four corners of an area by an amount (capped at 0.2). */
void drawVignette (juce::Graphics& g, juce::Rectangle<float> area, float amount);

/** Pulls a colour toward the hue of a warm (red to yellow-green, or magenta-red)
    base and deepens its saturation; other bases leave the colour unchanged. */
juce::Colour warmTint (juce::Colour base, juce::Colour colour);

/** Moves yellows up to 9.5 degrees toward orange and adds up to 16 % saturation,
    so yellow accents do not read as washed out on the dark glass. */
juce::Colour warmYellowHue (juce::Colour colour);

/** Paints the layered glass backdrop in a base colour. At intensity 0 only the
    vignette and grain are drawn. */
void paintGlassBackdrop (juce::Graphics& g,
                         juce::Rectangle<float> area,
                         juce::Colour base,
                         const GlassBackdropStyle& style,
                         float intensity);

/** A thin highlight along the top edge of a rounded panel, fading out at both ends. */
void drawTopHighlight (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float alpha);
} // namespace orvan::glass
