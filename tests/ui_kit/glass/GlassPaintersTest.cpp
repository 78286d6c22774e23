/*
 * Paints each glass effect onto a small in-memory canvas and judges it by its pixels. Expected
 * values come from a generator or formula written out here, or from a second painting that must
 * match exactly. Comparing a result with an untouched canvas is how the tests show that a call
 * drew nothing. The backdrop tests build on the separate vignette and grain painters, whose own
 * tests come first. Several tests also write a PNG for viewing by eye, and no check depends on
 * those images.
 */
#include "ui_kit/glass/GlassPainters.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvan::glass;
using velmora::test::makeCanvas;
using velmora::test::samePixels;
using velmora::test::writePng;

namespace
{
// The grain generator written out from its definition, to check the tile
// against something other than juce::Random itself.
struct Lcg
{
    juce::uint64 state = 0;

    explicit Lcg (const char* seedText)
    {
        // The eight characters are packed with the first in the highest byte. The generator keeps
        // 48 bits, so the first two characters are shifted out of reach and do not affect the
        // sequence.
        for (int i = 0; i < 8; ++i)
            state = (state << 8) | (juce::uint8) seedText[i];
    }

    juce::uint32 nextInt()
    {
        // The 64-bit product may wrap, which does no harm because only its low 48 bits are kept.
        state = (state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
        // The result is the upper 32 of the 48 state bits; the low bits of such a generator repeat
        // with short periods.
        return (juce::uint32) (state >> 16);
    }

    bool nextBool() { return (nextInt() & 0x40000000u) != 0; }

    // Values near 2^32 round up to exactly 1.0 when converted to float, so the result is capped at
    // 1 - 2^-23 to keep the range below 1.
    float nextFloat() { return std::min ((float) nextInt() / 4294967296.0f, 1.0f - 1.0f / 8388608.0f); }
};

// Gives each painting its own fresh canvas, so two results differ only through the background and
// the paint callback.
juce::Image paintedWith (int w, int h, juce::Colour background, const std::function<void (juce::Graphics&)>& paint)
{
    auto image = makeCanvas (w, h, background);
    juce::Graphics g (image);
    paint (g);
    return image;
}

float brightnessAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getBrightness();
}

float hueDegrees (juce::Colour c)
{
    return c.getHue() * 360.0f;
}

juce::Colour fromDegrees (float hue, float saturation, float brightness)
{
    return juce::Colour::fromHSV (hue / 360.0f, saturation, brightness, 1.0f);
}
} // namespace

TEST (GlassGrain, TileFollowsTheSeededGeneratorPixelByPixel)
{
    const auto tile = makeGrainTile();
    ASSERT_EQ (tile.getWidth(), 128);
    ASSERT_EQ (tile.getHeight(), 128);

    Lcg lcg ("OVM1GRN1");
    for (int i = 0; i < 300; ++i)
    {
        // The draw order is part of the definition: one bool, then two floats, for each pixel from
        // left to right and top to bottom. One draw more or less would shift the values of the
        // pixels after it.
        const auto white = lcg.nextBool();
        const auto a = lcg.nextFloat();
        const auto b = lcg.nextFloat();
        // The sum of two uniform values has a triangular spread, peaking in the middle. Scaled
        // this way it runs from 0.25 to 0.75, so a = b = 0.5 gives 0.5, or alpha 128.
        const auto alpha = (int) std::lround (((a + b) * 0.25f + 0.25f) * 255.0f);

        // The 300 samples cover two full rows and 44 pixels of the third, enough to show that the
        // sequence carries on across row ends.
        const auto pixel = tile.getPixelAt (i % 128, i / 128);
        EXPECT_NEAR ((int) pixel.getAlpha(), alpha, 1) << "pixel " << i;
        EXPECT_EQ (pixel.getRed() > 128, white) << "pixel " << i;
    }
}

TEST (GlassGrain, TileIsTriangularSpecksOfBothColoursAndRepeatsExactly)
{
    const auto tile = makeGrainTile();
    int whites = 0;
    for (int y = 0; y < 128; ++y)
    {
        for (int x = 0; x < 128; ++x)
        {
            const auto p = tile.getPixelAt (x, y);
            // The range 0.25 to 0.75 maps to 64 to 191, and the limits leave one step on each side
            // for rounding.
            EXPECT_GE (p.getAlpha(), 63);
            EXPECT_LE (p.getAlpha(), 192);
            whites += p.getRed() > 128 ? 1 : 0;
        }
    }
    // About 8192 of the 16384 specks should be white. For a fair coin the standard deviation is
    // 64, so 400 is a wide margin that still catches a biased choice.
    EXPECT_NEAR (whites, 128 * 128 / 2, 400);
    EXPECT_TRUE (samePixels (tile, makeGrainTile()));

    // Mid-grey lets both the white and the black specks show in the picture.
    auto shown = makeCanvas (128, 128, juce::Colour (0xff808080));
    juce::Graphics (shown).drawImageAt (tile, 0, 0);
    writePng (shown, "glass-grain-tile");
}

TEST (GlassGrain, OpacityIsCappedAndEmptyRequestsDrawNothing)
{
    const auto grey = juce::Colour (0xff303030);
    // The area is wider and taller than the 128-pixel tile, so drawing it also needs the tile to
    // repeat.
    const auto grain = [&] (juce::Rectangle<float> area, float opacity)
    { return paintedWith (160, 140, grey, [&] (juce::Graphics& g)
                          { drawGrain (g, area, opacity); }); };

    const juce::Rectangle<float> all (0, 0, 160, 140);
    const auto capped = grain (all, 0.012f);
    // Opacity 0.5 looks just like 0.012, so the cap is no higher than what 0.012 produces. The
    // weaker 0.004 must differ, or a painter that ignored opacity would pass.
    EXPECT_TRUE (samePixels (grain (all, 0.5f), capped));
    EXPECT_TRUE (samePixels (grain (all, 0.5f), grain (all, 0.5f)));
    EXPECT_FALSE (samePixels (grain (all, 0.004f), capped));
    EXPECT_FALSE (samePixels (capped, makeCanvas (160, 140, grey)));

    // Zero opacity, negative opacity and an area without width each leave the canvas untouched.
    for (auto [area, opacity] : { std::pair { all, 0.0f }, { all, -1.0f }, { juce::Rectangle<float> (0, 0, 0, 40), 0.01f } })
        EXPECT_TRUE (samePixels (grain (area, opacity), makeCanvas (160, 140, grey)));
}

TEST (GlassVignette, DarkensCornersOnlyAndIsCapped)
{
    const auto vignette = [] (float amount)
    { return paintedWith (200, 120, juce::Colours::white, [&] (juce::Graphics& g)
                          { drawVignette (g, { 0, 0, 200, 120 }, amount); }); };

    const auto strong = vignette (0.2f);
    // An amount of 0.2 takes a fifth off white at the corners: 255 * 0.8 = 204.
    for (auto [x, y] : { std::pair { 0, 0 }, { 199, 0 }, { 0, 119 }, { 199, 119 } })
        EXPECT_NEAR (strong.getPixelAt (x, y).getRed(), 255 * 0.8, 4) << x << "," << y;

    // R is 40 % of half the diagonal: nothing beyond it from every corner.
    EXPECT_EQ (strong.getPixelAt (100, 60).getRed(), 255);
    // Half the diagonal of 200 by 120 is about 116.6, so R is about 46.6. A point 60 pixels from
    // its nearest corner stays white, and one at 30 pixels is darkened.
    EXPECT_EQ (strong.getPixelAt (60, 0).getRed(), 255);
    EXPECT_LT (strong.getPixelAt (30, 0).getRed(), 255);

    // 0.9 paints the same as 0.2, so larger amounts gain nothing.
    EXPECT_TRUE (samePixels (vignette (0.9f), strong));
    EXPECT_TRUE (samePixels (vignette (0.0f), makeCanvas (200, 120, juce::Colours::white)));
    writePng (strong, "glass-vignette");
}

// The weight scales only how far saturation moves. Hue goes all the way to the base even at weight
// 0.4 or 0.5, and brightness stays that of the input colour.
TEST (WarmTint, OnlyWarmSaturatedBasesPullTheColour)
{
    const auto colour = fromDegrees (200.0f, 0.3f, 0.7f);

    // Cool or colourless bases return the input exactly, without a trip through HSV that could
    // shift a channel.
    EXPECT_EQ (warmTint (fromDegrees (210.0f, 0.8f, 0.9f), colour), colour); // blue
    EXPECT_EQ (warmTint (juce::Colour (0xff808080), colour), colour); // grey

    struct Case
    {
        float baseHue, baseSaturation, weight;
    };
    for (auto c : { Case { 10.0f, 0.8f, 1.0f }, Case { 85.0f, 0.8f, 0.5f }, Case { 340.0f, 0.8f, 0.5f }, Case { 30.0f, 0.1f, 0.4f } })
    {
        const auto base = fromDegrees (c.baseHue, c.baseSaturation, 0.9f);
        const auto tinted = warmTint (base, colour);
        // The saturation aimed for is 1.35 times the base's, with the base counted as at least 0.3
        // and the result at most 1. A base of 0.8 gives 1.08, held at 1; a base of 0.1 gives
        // 0.405, which at weight 0.4 moves 0.3 to 0.342.
        const auto deeper = std::min (1.0f, 1.35f * std::max (0.3f, c.baseSaturation));
        EXPECT_NEAR (hueDegrees (tinted), hueDegrees (base), 1.0f) << c.baseHue;
        EXPECT_NEAR (tinted.getSaturation(), 0.3f + (deeper - 0.3f) * c.weight, 0.01f) << c.baseHue;
        EXPECT_NEAR (tinted.getBrightness(), 0.7f, 0.01f) << c.baseHue;
        EXPECT_EQ (tinted.getAlpha(), 255);
    }
}

TEST (WarmYellowHue, MovesOnlyYellowsTowardOrange)
{
    // These hues lie on either side of the affected band and must come back bit for bit.
    for (auto hue : { 20.0f, 32.0f, 100.0f, 200.0f })
    {
        const auto c = fromDegrees (hue, 0.8f, 0.9f);
        EXPECT_EQ (warmYellowHue (c), c) << hue;
    }

    // A grey has no yellow to move, so it is returned as it was.
    EXPECT_EQ (warmYellowHue (juce::Colour (0xffcccccc)), juce::Colour (0xffcccccc));

    struct Case
    {
        float hue, weight;
    };
    for (auto c : { Case { 36.0f, 0.5f }, Case { 55.0f, 1.0f }, Case { 85.0f, 0.5f } })
    {
        const auto shifted = warmYellowHue (fromDegrees (c.hue, 0.6f, 0.9f).withAlpha ((juce::uint8) 0x80));
        // Full weight at 55 degrees gives 45.5 and saturation 0.696. Half weight at 36 degrees
        // gives 31.25 and 0.648.
        EXPECT_NEAR (hueDegrees (shifted), c.hue - 9.5f * c.weight, 0.5f) << c.hue;
        EXPECT_NEAR (shifted.getSaturation(), 0.6f * (1.0f + 0.16f * c.weight), 0.01f) << c.hue;
        EXPECT_EQ (shifted.getAlpha(), 0x80);
    }
}

TEST (GlassBackdrop, AtIntensityZeroOnlyVignetteAndGrainAreDrawn)
{
    GlassBackdropStyle style;
    const auto base = juce::Colour (0xffe5533a);
    const juce::Rectangle<float> area (0, 0, 240, 160);

    const auto backdrop = paintedWith (240, 160, juce::Colour (0xff101010), [&] (juce::Graphics& g)
                                       { paintGlassBackdrop (g, area, base, style, 0.0f); });
    // The expected image repeats the same order, vignette first and grain on top, because blending
    // them the other way round could change pixels.
    const auto expected = paintedWith (240, 160, juce::Colour (0xff101010), [&] (juce::Graphics& g)
                                       {
                                           drawVignette (g, area, style.vignette);
                                           drawGrain (g, area, style.grain); });
    EXPECT_TRUE (samePixels (backdrop, expected));
}

TEST (GlassBackdrop, GlowsInTheBaseHueAroundItsCentre)
{
    GlassBackdropStyle style;
    // Grain is switched off so that single-pixel samples measure the glow and not a speck.
    style.grain = 0.0f;
    const auto background = juce::Colour (0xff050608);
    const int w = 480, h = 320;

    for (auto base : { juce::Colour (0xffe5533a), juce::Colour (0xff43a6e0), juce::Colour (0xff5bc48e) })
    {
        const auto image = paintedWith (w, h, background, [&] (juce::Graphics& g)
                                        { paintGlassBackdrop (g, { 0, 0, (float) w, (float) h }, base, style, 1.0f); });

        // The glow is sampled in the middle at 30 % of the height, row 96 of 320.
        const auto centre = image.getPixelAt (w / 2, (int) (h * 0.3f));
        EXPECT_GT (centre.getBrightness(), background.getBrightness() + 0.08f);
        EXPECT_LT (std::abs (centre.getHue() - base.getHue()), 0.06f) << base.toDisplayString (true);

        // The glow falls off toward the top corners and lifts again at the floor.
        EXPECT_GT (brightnessAt (image, w / 2, (int) (h * 0.3f)), brightnessAt (image, 2, 2));
        // Row 318 near the floor is compared with row 198. The 0.005 allows the two to be equal
        // within rounding, so this rules out a clear drop.
        EXPECT_GT (brightnessAt (image, w / 2, h - 2), brightnessAt (image, w / 2, (int) (h * 0.62f)) - 0.005f);

        writePng (image, "glass-backdrop-" + base.toDisplayString (false));
    }
}

TEST (GlassBackdrop, EveryLayerCanBeSwitchedOff)
{
    // The two values that are not zero may stay: with the others at zero they paint nothing.
    // Intensity is 1, so the empty result comes from the style alone.
    GlassBackdropStyle none { 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.3f, 0 };
    const auto background = juce::Colour (0xff202020);
    const auto image = paintedWith (100, 80, background, [&] (juce::Graphics& g)
                                    { paintGlassBackdrop (g, { 0, 0, 100, 80 }, juce::Colours::orange, none, 1.0f); });
    EXPECT_TRUE (samePixels (image, makeCanvas (100, 80, background)));
}

TEST (GlassTopHighlight, LightsOneLineThatFadesAtBothEnds)
{
    const auto background = juce::Colour (0xff14161c);
    const auto image = paintedWith (200, 40, background, [&] (juce::Graphics& g)
                                    { drawTopHighlight (g, { 0, 0, 200, 40 }, 8.0f, 0.5f); });

    // The highlight is one pixel high, on row 1. The rows directly above and below must keep the
    // exact background, which rules out a blurred or misplaced line.
    EXPECT_GT (image.getPixelAt (100, 1).getRed(), background.getRed() + 100);
    // Near the left end the line must be at least 60 steps darker than in the middle.
    EXPECT_LT (image.getPixelAt (6, 1).getRed(), image.getPixelAt (100, 1).getRed() - 60);
    EXPECT_EQ (image.getPixelAt (100, 0), background);
    EXPECT_EQ (image.getPixelAt (100, 2), background);
    EXPECT_EQ (image.getPixelAt (100, 20), background);

    writePng (image, "glass-top-highlight");

    const auto none = paintedWith (200, 40, background, [&] (juce::Graphics& g)
                                   { drawTopHighlight (g, { 0, 0, 200, 40 }, 8.0f, 0.0f); });
    EXPECT_TRUE (samePixels (none, makeCanvas (200, 40, background)));
}
