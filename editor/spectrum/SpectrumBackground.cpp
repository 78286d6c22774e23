// The display's static layers, rendered once into an image at physical
// resolution: the base gradient, the accent's glass, the band glows, the
// level grid, the frequency labels, vignette and grain.

#include "editor/spectrum/SpectrumCrossoverDisplay.h"

#include "ui_kit/glass/GlassFonts.h"
#include "ui_kit/glass/GlassPainters.h"

namespace
{
// One band's glow: opacity is the alpha at the glow's centre, which the later gradient stops scale
// down, and brighten is the extra lift given to its top colour. The table below is indexed by
// band, lowest frequencies first.
struct BandGlow
{
    float opacity, brighten;
};

constexpr BandGlow bandGlows[6] { { 0.034f, 0.05f }, { 0.036f, 0.05f }, { 0.058f, 0.3f }, { 0.052f, 0.22f }, { 0.05f, 0.18f }, { 0.048f, 0.14f } };

const juce::Colour displayBase { 0xff0b0d11 };
} // namespace

// Moves each channel towards white by scaling its distance from 255: a factor of 1 changes
// nothing, 0 gives white, and alpha is kept. A channel of 55 at 0.74 becomes 255 - 200 * 0.74 =
// 107.
juce::Colour SpectrumCrossoverDisplay::lightVariant (juce::Colour colour, float factor)
{
    const auto channel = [factor] (juce::uint8 c)
    { return (juce::uint8) (255.0f - (255.0f - (float) c) * factor); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}

// Raises the brightness by 1.4, capped at full, then blends 35 % towards a lighter variant. The
// blend takes each channel about 9 % of its way to white (0.35 * 0.26).
juce::Colour SpectrumCrossoverDisplay::bandGlowColour (juce::Colour colour)
{
    const auto bright = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 1.4f));
    return bright.interpolatedWith (lightVariant (bright, 0.7407407f), 0.35f);
}

// Paints the layers back to front into cachedBackground, sized in physical pixels from the last
// paint scale. The image is kept while its size and format still fit, so old pixels remain until
// the base fill covers them: that fill has to stay first and cover the whole area.
void SpectrumCrossoverDisplay::renderBackground()
{
    const auto w = getWidth(), h = getHeight();
    const auto s = lastPaintScale;
    // At least one pixel each way, so a display without a size still gets a valid image to draw
    // into.
    const auto pixelWidth = juce::jmax (1, juce::roundToInt ((float) w * s));
    const auto pixelHeight = juce::jmax (1, juce::roundToInt ((float) h * s));

    // Opaque all over (the base fills it first), so it is kept without alpha
    // and painting it is a copy rather than a blend.
    if (! cachedBackground.isValid() || cachedBackground.getWidth() != pixelWidth || cachedBackground.getHeight() != pixelHeight
        || cachedBackground.getFormat() != juce::Image::RGB)
        cachedBackground = juce::Image (juce::Image::RGB, pixelWidth, pixelHeight, false, juce::NativeImageType());

    ++renderCount;

    juce::Graphics g (cachedBackground);
    // From here on all coordinates are the component's own units, so the geometry helpers used for
    // live painting fit the image too.
    g.addTransform (juce::AffineTransform::scale (s));

    const auto plot = getPlotBounds();
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) w, (float) h);

    // Base.
    g.setGradientFill (juce::ColourGradient (displayBase.brighter (0.045f), (float) w * 0.5f, plot.getY(), displayBase, (float) w * 0.5f, plot.getBottom(), false));
    g.fillRect (area);

    // The accent's glass, brightest over the selected band.
    const auto [selectedLower, selectedUpper] = getBandEdges (selectedBand);
    const auto selectedCentre = (frequencyToX (selectedLower) + frequencyToX (selectedUpper)) * 0.5f;
    // The highlight's place as a fraction of the width, kept off the edges: a band centred at 20
    // of 1000 gives 0.02 and is held at 0.08.
    const auto highlightX = juce::jlimit (0.08f, 0.92f, selectedCentre / (float) juce::jmax (w, 1));
    const orvan::glass::GlassBackdropStyle glass { 0.03f, 0.15f, 0.05f, 0.06f, 0.085f, 0.0f, 0.0f, highlightX, 0.3f, 0.11f };
    orvan::glass::paintGlassBackdrop (g, area, orvan::glass::warmYellowHue (accentColour), glass, 1.0f);

    // A soft glow rising from the top of each band.
    for (int b = 0; b < 6; ++b)
    {
        const auto [lower, upper] = getBandEdges (b);
        const auto xl = frequencyToX (lower), xr = frequencyToX (upper);
        const auto bw = xr - xl;
        const auto centre = (xl + xr) * 0.5f;

        const auto k = orvan::glass::warmYellowHue (bandColours[(size_t) b]);
        const auto top = bandGlowColour (k).brighter (bandGlows[b].brighten);
        const auto tint = orvan::glass::warmTint (k, top);
        const auto op = bandGlows[b].opacity;
        // The gradient is radial, centred on the plot's top edge, and this is where it has faded
        // out. The larger term wins: in a plot 200 high, a band 150 wide reaches max (110, 157.5)
        // = 157.5 down.
        const auto end = plot.getY() + juce::jmax (0.55f * plot.getHeight(), 1.05f * bw);

        juce::ColourGradient gradient (top.withAlpha (op), centre, plot.getY(), tint.withAlpha (0.0f), centre, end, true);
        gradient.addColour (0.35, top.interpolatedWith (tint, 0.45f).withAlpha (0.55f * op));
        gradient.addColour (0.7, tint.withAlpha (0.14f * op));
        gradient.addColour (0.85, tint.withAlpha (0.05f * op));

        // The glow spills 18 % of the band's width over each side, so neighbouring glows overlap
        // instead of meeting at a hard seam.
        const auto left = juce::jmax (0.0f, xl - 0.18f * bw);
        const auto right = juce::jmin ((float) w, xl + 1.18f * bw);
        const auto glowTop = juce::jmax (0.0f, plot.getY());
        const auto bottom = juce::jmin ((float) h, end);

        // A band of no width, or one whose crossovers are out of order, has right at or below left
        // and gets no glow.
        if (right > left && bottom > glowTop)
        {
            g.setGradientFill (gradient);
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, glowTop, right, bottom));
        }
    }

    // Level grid.
    g.setColour (juce::Colour (0xff1a1e25));
    // The cast drops the fraction, so each line starts on a whole unit and is not smeared over two
    // rows at a scale of 1.
    for (const auto level : { -12.0f, -24.0f, -36.0f, -48.0f })
        g.fillRect (juce::Rectangle<float> (plot.getX(), (float) (int) levelToY (level), plot.getWidth(), 1.0f));

    // Frequency labels.
    g.setFont (orvan::glass::glassFontWithKerning (9.0f, 0.04f, false));
    g.setColour (juce::Colour (0xff4e555f));
    for (const auto frequency : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const auto text = frequency < 1000 ? juce::String (frequency) : juce::String (frequency / 1000) + "k";
        // The box is 36 wide and starts 18 left of the frequency, which centres the text on it. It
        // ends 15 below the plot, inside the 18 that getPlotBounds keeps free there.
        g.drawText (text, juce::Rectangle<float> ((float) ((int) frequencyToX ((float) frequency) - 18), (float) ((int) plot.getBottom() + 3), 36.0f, 12.0f), juce::Justification::centred, true);
    }

    // These come last so that they also lie over the grid and the labels.
    orvan::glass::drawVignette (g, area, 0.14f);
    orvan::glass::drawGrain (g, area, 0.008f);
}
