/*
 * Paints the two states of a glass pill, lit in an accent pair or idle in neutral greys, as a
 * stack of translucent layers. Both painters work from the outside in: soft layers around the
 * shape, the body gradient, shading clipped to the body, and finally a thin rim. The order
 * matters, because each layer covers part of the one before. Pressing drops the shadow and darkens
 * the top, so the pill seems to sink. The outer layers reach past the given area, so callers need
 * to leave a small margin.
 */
#include "ui_kit/glass/GlassPills.h"

#include "ui_kit/glass/GlassDrawing.h"
#include "ui_kit/glass/GlassPalette.h"

namespace orvan::glass
{
namespace
{
juce::Rectangle<float> clampSize (juce::Rectangle<float> r) noexcept
{
    return nonNegative (r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

juce::Path roundedPath (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, std::max (0.0f, corner));
    return p;
}

// Fills a plain rectangle; rounded corners come from the clip that both painters set first. The
// gradient spans the band itself, so changing the band's height also stretches the fade.
void fillVertical (juce::Graphics& g, juce::Rectangle<float> band, juce::Colour top, juce::Colour bottom)
{
    g.setGradientFill (juce::ColourGradient::vertical (top, band.getY(), bottom, band.getBottom()));
    g.fillRect (band);
}

// The stop is a proportion of the band, not of the pill: in a band 22 high, 0.38 puts the middle
// colour 8.36 down.
void fillVertical (juce::Graphics& g, juce::Rectangle<float> band, juce::Colour top, double stop, juce::Colour middle, juce::Colour bottom)
{
    auto gradient = juce::ColourGradient::vertical (top, band.getY(), bottom, band.getBottom());
    gradient.addColour (stop, middle);
    g.setGradientFill (gradient);
    g.fillRect (band);
}
} // namespace

void drawLitGlass (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour accent, juce::Colour secondary, float cornerRadius, bool pressed)
{
    if (g.isClipEmpty())
        return;

    const auto r = clampSize (area);
    // Half the height is the roundest end possible, so a larger request gives a capsule: a radius
    // of 30 on a height of 20 becomes 10.
    const auto cr = std::max (0.0f, std::min (cornerRadius, r.getHeight() / 2.0f));
    const auto h = r.getHeight();

    if (! pressed)
    {
        g.setColour (withAlphaByte (GlassPalette::black, 0x38));
        g.fillRoundedRectangle (r.translated (0.0f, 1.1f), cr);
    }

    g.setColour (withAlphaByte (accent, 0x38));
    // The halo's radius grows by the same 1.8 as its edges, which keeps its corners parallel to
    // the body's.
    g.fillRoundedRectangle (r.expanded (1.8f), cr + 1.8f);

    const auto body = roundedPath (r, cr);
    // The secondary colour lights the top and the accent the bottom; a press darkens both.
    const auto top = pressed ? secondary.darker (0.08f) : secondary.brighter (0.18f);
    const auto bottom = pressed ? accent.darker (0.25f) : accent.darker (0.15f);
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom()));
    g.fillPath (body);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        // The bands below are square-cornered and would spill over the rounded ends without this
        // clip. It ends with the scope, so the rim is drawn unclipped.
        g.reduceClipRegion (body);

        const auto white = GlassPalette::white;
        fillVertical (g,
                      r.withHeight (0.55f * h),
                      withAlphaFraction (white, pressed ? 0.18f : 0.42f),
                      0.38,
                      withAlphaFraction (white, pressed ? 0.1f : 0.22f),
                      white.withAlpha ((juce::uint8) 0));

        fillVertical (g, r.withTop (r.getBottom() - 0.24f * h), white.withAlpha ((juce::uint8) 0), withAlphaByte (white, 0x2e));

        // Drawn after the white glow at the bottom, so that this dark line stays visible on top of
        // it.
        g.setColour (withAlphaByte (accent.darker (0.55f), 0x73));
        g.fillRect (r.withTop (r.getBottom() - 1.4f));

        if (pressed)
        {
            // Laid over the gloss rather than replacing it: a shadow falling from the upper edge,
            // gone at 48 % of the height.
            const auto shade = accent.darker (0.62f);
            fillVertical (g,
                          r.withHeight (0.48f * h),
                          withAlphaByte (shade, 0x6b),
                          0.45,
                          withAlphaByte (shade, 0x29),
                          shade.withAlpha ((juce::uint8) 0));
        }
    }

    // The 1.1 stroke is centred 0.9 inside the edge, so it covers from 0.35 to 1.45 inside and
    // leaves a sliver of body around it.
    g.setColour (withAlphaFraction (secondary.brighter (0.35f), pressed ? 0.3f : 0.6f));
    g.drawRoundedRectangle (clampSize (r.reduced (0.9f)), std::max (0.0f, cr - 0.9f), 1.1f);
}

// The highlight changes nothing while the pill is pressed, as both pressed branches ignore it.
void drawIdleGlass (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, bool highlighted, bool pressed)
{
    if (g.isClipEmpty())
        return;

    const auto r = clampSize (area);
    const auto cr = std::max (0.0f, std::min (cornerRadius, r.getHeight() / 2.0f));
    const auto h = r.getHeight();
    const auto black = GlassPalette::black;
    const auto white = GlassPalette::white;

    juce::Colour top, bottom;

    if (pressed)
    {
        top = GlassPalette::field.darker (0.1f);
        bottom = GlassPalette::field.darker (0.02f);
    }
    else
    {
        g.setColour (withAlphaByte (black, 0x42));
        g.fillRoundedRectangle (r.translated (0.0f, 1.1f), cr);
        // A second, wider shadow softens the first. It ends 2.6 below the area, the furthest this
        // pill reaches.
        g.setColour (withAlphaByte (black, 0x1a));
        g.fillRoundedRectangle (r.translated (0.0f, 2.0f).expanded (0.6f), cr + 0.6f);

        top = highlighted ? GlassPalette::raised.brighter (0.07f) : GlassPalette::raised;
        bottom = GlassPalette::field.darker (0.1f);
    }

    const auto body = roundedPath (r, cr);
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom()));
    g.fillPath (body);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (body);

        if (pressed)
        {
            // When pressed the light is reversed: dark falls from the top and a faint bright line
            // marks the bottom edge.
            fillVertical (g,
                          r.withHeight (0.45f * h),
                          withAlphaByte (black, 0x4c),
                          0.45,
                          withAlphaByte (black, 0x1f),
                          black.withAlpha ((juce::uint8) 0));
            g.setColour (withAlphaByte (white, 0x0d));
            g.fillRect (r.withTop (r.getBottom() - 1.2f));
        }
        else
        {
            g.setColour (withAlphaFraction (white, highlighted ? 0.16f : 0.11f));
            g.fillRect (nonNegative (r.getX() + 1.0f, r.getY() + 0.8f, r.getWidth() - 2.0f, 1.0f));
            fillVertical (g, r.withHeight (0.38f * h), withAlphaFraction (white, highlighted ? 0.07f : 0.05f), white.withAlpha ((juce::uint8) 0));
        }
    }

    g.setColour (withAlphaByte (GlassPalette::edge, 0xf2));
    // Half of the 1.0 stroke is wider than the 0.4 inset, so the outline sits on the pill's edge
    // and overlaps it by 0.1.
    g.drawRoundedRectangle (clampSize (r.reduced (0.4f)), std::max (0.0f, cr - 0.4f), 1.0f);
}
} // namespace orvan::glass
