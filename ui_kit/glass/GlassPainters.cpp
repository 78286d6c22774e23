/*
 * Paints the layered backdrop of a glass panel, its top-edge highlight, and the colour corrections
 * that go with them. paintGlassBackdrop derives a few shades from one base colour, stacks gradient
 * layers from flat fill to floor glow, then finishes with the vignette and the grain. The warm-hue
 * helper feeds that derivation, while the easing curve and the yellow correction stand alone.
 * Nothing is kept between calls: the grain tile is regenerated from a fixed seed, so equal
 * arguments give equal pixels.
 */
#include "ui_kit/glass/GlassPainters.h"

#include "ui_kit/glass/GlassDrawing.h"
#include "ui_kit/glass/GlassPalette.h"

#include <algorithm>
#include <cmath>

namespace orvan::glass
{
namespace
{
// Each component runs 0..1, with hue in turns, which is why the hue tests below first multiply by
// 360 to work in degrees.
struct Hsb
{
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
};

Hsb hsbOf (juce::Colour c)
{
    Hsb result;
    c.getHSB (result.hue, result.saturation, result.brightness);
    return result;
}

// std::fmod keeps the sign of its input, so a negative remainder needs one more turn: 1.06 becomes
// 0.06, and -0.25 becomes 0.75.
float wrapUnit (float hue)
{
    hue = std::fmod (hue, 1.0f);
    return hue < 0.0f ? hue + 1.0f : hue;
}

// The grain seed: the bytes of "OVM1GRN1", most significant first.
juce::int64 grainSeed()
{
    juce::uint64 seed = 0;
    for (auto c : { 'O', 'V', 'M', '1', 'G', 'R', 'N', '1' })
        seed = (seed << 8) | (juce::uint8) c;
    return (juce::int64) seed;
}

constexpr int grainTileSize = 128;
constexpr float maxGrainOpacity = 0.012f;
constexpr float maxVignette = 0.2f;

juce::Colour black (float alpha) { return GlassPalette::black.withAlpha (alpha); }
} // namespace

// Both control points have y = 1, so once the curve parameter is known the height reduces to 1 -
// (1 - t)^3. For x = 0.5 the solver settles near t = 0.696, giving about 0.97: half the time
// covers almost the whole distance.
float easeOut (float x)
{
    x = juce::jlimit (0.0f, 1.0f, x);
    auto t = x;

    // Solve X (t) = x for the curve parameter; four Newton steps are plenty on
    // this monotonic curve, and a fixed count keeps the cost predictable.
    for (int i = 0; i < 4; ++i)
    {
        const auto xt = ((0.58f * t - 0.06f) * t + 0.48f) * t;
        // The derivative of the cubic above. Its lowest value is about 0.478, near t = 0.034, so
        // the division cannot hit zero.
        const auto slope = (1.74f * t - 0.12f) * t + 0.48f;
        t -= (xt - x) / slope;
    }

    t = juce::jlimit (0.0f, 1.0f, t);
    const auto u = 1.0f - t;
    return 1.0f - u * u * u;
}

juce::Image makeGrainTile()
{
    // A software image keeps the pixels in ordinary memory, where the loop below writes them one
    // by one.
    juce::Image tile (juce::Image::ARGB, grainTileSize, grainTileSize, true, juce::SoftwareImageType());
    juce::Random random (grainSeed());

    juce::Image::BitmapData pixels (tile, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < grainTileSize; ++y)
    {
        for (int x = 0; x < grainTileSize; ++x)
        {
            // Three draws per pixel, in this order, define the pattern. Adding, dropping or
            // swapping a draw changes the tile even though the seed is the same.
            const auto white = random.nextBool();
            const auto a = random.nextFloat();
            const auto b = random.nextFloat();
            // Averaging two draws makes middling alphas more common than extreme ones: 0.2 and 0.6
            // give 0.45.
            const auto alpha = (a + b) * 0.25f + 0.25f;
            pixels.setPixelColour (x, y, (white ? GlassPalette::white : GlassPalette::black).withAlpha (alpha));
        }
    }

    return tile;
}

void drawGrain (juce::Graphics& g, juce::Rectangle<float> area, float opacity)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || opacity <= 0.0f)
        return;

    const auto tile = makeGrainTile();
    juce::Graphics::ScopedSaveState state (g);
    // Tiling starts at the area's own corner, rounded down to whole pixels, so the pattern moves
    // with the area. The saved state restores the caller's fill afterwards.
    g.setTiledImageFill (tile,
                         (int) std::floor (area.getX()),
                         (int) std::floor (area.getY()),
                         std::min (opacity, maxGrainOpacity));
    g.fillRect (area);
}

void drawVignette (juce::Graphics& g, juce::Rectangle<float> area, float amount)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || amount <= 0.0f)
        return;

    const auto a = std::min (amount, maxVignette);
    const auto halfDiagonal = 0.5f * std::hypot (area.getWidth(), area.getHeight());
    // The reach follows the diagonal: a 300 x 400 area has a half diagonal of 250 and a radius of
    // 100. On long, thin areas neighbouring corners overlap and their darkening adds up.
    const auto radius = 0.4f * halfDiagonal;

    for (auto corner : { area.getTopLeft(), area.getTopRight(), area.getBottomLeft(), area.getBottomRight() })
    {
        juce::ColourGradient gradient (black (a), corner, black (0.0f), corner.translated (radius, 0.0f), true);
        gradient.addColour (0.4, black (0.42f * a));
        gradient.addColour (0.7, black (0.12f * a));
        g.setGradientFill (gradient);
        // The gradient is fully clear beyond its radius, so filling just the square around the
        // corner, cut to the area, loses nothing.
        g.fillRect (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (corner).getIntersection (area));
    }
}

// The result takes the base's hue outright as soon as the weight is above 0; only the saturation
// is blended. The tinted result is opaque whatever alpha came in, so callers set alpha afterwards.
juce::Colour warmTint (juce::Colour base, juce::Colour colour)
{
    const auto b = hsbOf (base);
    const auto hb = b.hue * 360.0f;

    // Full weight up to 70 degrees, fading to none at 100, and rising again from 320 to 360. Hues
    // of 85 and 340 both get 0.5.
    float weight = 0.0f;
    if (hb <= 70.0f)
        weight = 1.0f;
    else if (hb < 100.0f)
        weight = 1.0f - (hb - 70.0f) / 30.0f;
    else if (hb > 320.0f)
        weight = (hb - 320.0f) / 40.0f;

    // Weakly saturated bases count less: a saturation of 0.1 allows 40 % of the effect, and 0.25
    // or more allows all of it. A grey gives 0 and leaves the colour alone.
    const auto f = std::min (1.0f, 4.0f * b.saturation) * weight;
    if (f <= 0.0f)
        return colour;

    const auto c = hsbOf (colour);
    const auto deeper = juce::jlimit (0.0f, 1.0f, 1.35f * std::max (c.saturation, b.saturation));
    return juce::Colour::fromHSV (b.hue, c.saturation + (deeper - c.saturation) * f, c.brightness, 1.0f);
}

juce::Colour warmYellowHue (juce::Colour colour)
{
    const auto c = hsbOf (colour);
    const auto hd = c.hue * 360.0f;

    float weight = 0.0f;
    if (hd > 32.0f && hd < 100.0f)
    {
        // The effect ramps in over 8 degrees and out over 30, so neighbouring accents do not jump
        // in hue; 36 degrees gets half of it. The shifted hue stays above 22 degrees, so it needs
        // no wrapping.
        if (hd < 40.0f)
            weight = (hd - 32.0f) * 0.125f;
        else if (hd <= 70.0f)
            weight = 1.0f;
        else
            weight = 1.0f - (hd - 70.0f) / 30.0f;
    }

    const auto e = std::min (1.0f, 4.0f * c.saturation) * weight;
    if (e <= 0.0f)
        return colour;

    return juce::Colour::fromHSV ((hd - 9.5f * e) / 360.0f,
                                  juce::jlimit (0.0f, 1.0f, c.saturation * (1.0f + 0.16f * e)),
                                  c.brightness,
                                  colour.getFloatAlpha());
}

void paintGlassBackdrop (juce::Graphics& g,
                         juce::Rectangle<float> area,
                         juce::Colour base,
                         const GlassBackdropStyle& style,
                         float intensity)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    const auto i = juce::jlimit (0.0f, 1.0f, intensity);
    const auto b = hsbOf (base);
    // n is the bright tone at the heart of the glows and m its warm-tinted version for their outer
    // parts. Brightness is capped at 1: 0.5 lifts to 0.775, while 0.7 would reach 1.085 and stops
    // at 1.
    const auto lifted = juce::Colour::fromHSV (b.hue, b.saturation, std::min (1.0f, 1.55f * b.brightness), base.getFloatAlpha());
    const auto n = lifted.interpolatedWith (base.brighter (0.4f), 0.4f);
    const auto m = warmTint (base, n);
    // Fading toward the same colour at zero alpha lets a glow lose opacity without drifting to
    // another hue.
    const auto m0 = withAlphaByte (m, 0);

    if (i > 0.0f)
    {
        const auto f = std::max (w, h);
        const juce::Point<float> glowCentre (x + w * style.glowX, y + h * style.glowY);

        if (style.fill > 0.0f)
        {
            g.setColour (base.withAlpha (style.fill * i));
            g.fillRect (area);
        }

        if (style.glow > 0.0f)
        {
            const auto s = style.glow * i;
            // The radius is 85 % of the longer side, but the stop at 0.7 is already clear: with a
            // longer side of 400 the glow ends 238 pixels from its centre.
            juce::ColourGradient glow (n.withAlpha (s), glowCentre, m0, glowCentre.translated (0.85f * f, 0.0f), true);
            glow.addColour (0.18, n.interpolatedWith (m, 0.3f).withAlpha (0.62f * s));
            glow.addColour (0.36, n.interpolatedWith (m, 0.7f).withAlpha (0.3f * s));
            glow.addColour (0.55, m.withAlpha (std::min (0.02f, style.glow) * i));
            glow.addColour (0.7, m0);
            g.setGradientFill (glow);
            g.fillRect (area);
        }

        if (style.haze > 0.0f)
        {
            const auto s = style.haze * i;
            juce::ColourGradient haze (n.withAlpha (s), glowCentre, m0, glowCentre.translated (0.22f * f, 0.0f), true);
            haze.addColour (0.3, n.interpolatedWith (m, 0.25f).withAlpha (0.6f * s));
            haze.addColour (0.6, n.interpolatedWith (m, 0.65f).withAlpha (0.22f * s));
            haze.addColour (0.85, m.withAlpha (0.06f * s));
            g.setGradientFill (haze);
            // The box is as wide as the haze's diameter, so the fill covers just the part that can
            // show.
            g.fillRect (juce::Rectangle<float> (0.44f * f, 0.44f * f).withCentre (glowCentre).getIntersection (area));
        }

        if (style.secondGlow > 0.0f)
        {
            const auto s = style.secondGlow * i;
            const auto nh = hsbOf (n);
            // The shift can carry a hue past a full turn, hence the wrap. The warm tint is worked
            // out again from the shifted base, since the shift may move it into or out of the warm
            // range.
            const auto sn = juce::Colour::fromHSV (wrapUnit (nh.hue + style.hueShift), nh.saturation, nh.brightness, 1.0f);
            const auto sb = juce::Colour::fromHSV (wrapUnit (b.hue + style.hueShift), b.saturation, b.brightness, 1.0f);
            const auto sm = warmTint (sb, sn);
            const juce::Point<float> centre (x + 0.24f * w, y + 0.88f * h);

            juce::ColourGradient side (sn.withAlpha (s), centre, withAlphaByte (sm, 0), centre.translated (0.6f * f, 0.0f), true);
            side.addColour (0.3, sn.interpolatedWith (sm, 0.4f).withAlpha (0.42f * s));
            side.addColour (0.55, sm.withAlpha (std::min (0.015f, style.secondGlow) * i));
            side.addColour (0.7, withAlphaByte (sm, 0));
            g.setGradientFill (side);
            g.fillRect (area);
        }

        if (style.floorGlow > 0.0f)
        {
            const auto s = style.floorGlow * i;
            // The band is the bottom 38 % of the area: for a height of 200 it is 76 high and
            // starts 124 down.
            const auto band = juce::Rectangle<float> (x, y + h - 0.38f * h, w, 0.38f * h);
            juce::ColourGradient floor (m0, 0.0f, band.getY(), n.withAlpha (s), 0.0f, band.getBottom(), false);
            floor.addColour (0.3, m.withAlpha (0.09f * s));
            floor.addColour (0.55, n.interpolatedWith (m, 0.55f).withAlpha (0.28f * s));
            floor.addColour (0.8, n.interpolatedWith (m, 0.2f).withAlpha (0.62f * s));
            g.setGradientFill (floor);
            g.fillRect (band);
        }
    }

    // These two come last so that they lie over the glows, and they are not scaled by intensity.
    drawVignette (g, area, style.vignette);
    drawGrain (g, area, style.grain);
}

void drawTopHighlight (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float alpha)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (w <= 0.0f || h <= 0.0f || alpha <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState state (g);
    juce::Path outline;
    outline.addRoundedRectangle (area, cornerRadius);
    // Clipping to the outline keeps the straight line from showing outside the rounded corners.
    g.reduceClipRegion (outline);

    const auto clear = withAlphaByte (GlassPalette::white, 0);
    // The gradient runs along the middle of the one-pixel line. On a panel 102 wide the line is
    // 100 long, at full strength from 15 to 85.
    juce::ColourGradient line (clear, x + 1.0f, y + 1.5f, clear, x + w - 1.0f, y + 1.5f, false);
    line.addColour (0.15, GlassPalette::white.withAlpha (alpha));
    line.addColour (0.85, GlassPalette::white.withAlpha (alpha));
    g.setGradientFill (line);
    g.fillRect (juce::Rectangle<float> (x + 1.0f, y + 1.0f, w - 2.0f, 1.0f));
}
} // namespace orvan::glass
