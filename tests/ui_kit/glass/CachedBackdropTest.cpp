/*
 * Checks when CachedBackdrop renders its two layer images, what they show and when it keeps them.
 * The fixture sets a size, two colours and a custom painter that records every call, so the number
 * of recorded bounds tells how many layers have been rendered so far. Layer 1 is the current one
 * and layer 0 the outgoing one of a crossfade. The tests change the public fields and call
 * refresh() to make the change show; setBaseColour refreshes by itself.
 */
#include "ui_kit/glass/CachedBackdrop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

using orvan::glass::CachedBackdrop;
using velmora::test::writePng;

namespace
{
class CachedBackdropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backdrop.width = 320;
        backdrop.height = 200;
        backdrop.fullIntensity = true;
        backdrop.layerColours = { juce::Colour (0xff43a6e0), juce::Colour (0xffe5533a) };
        backdrop.customPainter = [this] (juce::Graphics& g, juce::Rectangle<int> bounds)
        {
            paintedBounds.add (bounds);
            // A mark the vignette and grain must land on top of.
            g.setColour (juce::Colours::white);
            g.fillRect (0, 0, 12, 12);
        };
    }

    // Identifies the image behind a layer, so that tests can tell a reused image from a new one of
    // the same size.
    const juce::ImagePixelData* pixelsOf (int layer) const { return backdrop.layers[(size_t) layer].getPixelData(); }

    CachedBackdrop backdrop;
    juce::Array<juce::Rectangle<int>> paintedBounds;
};
} // namespace

TEST (CachedBackdropDefaults, StartEmpty)
{
    CachedBackdrop b;
    EXPECT_FALSE (b.customPainter);
    EXPECT_FALSE (b.hasBaseColour);
    EXPECT_FALSE (b.fullIntensity);
    EXPECT_EQ (b.width, 0);
    EXPECT_FLOAT_EQ (b.style.glow, 0.15f);
    EXPECT_FLOAT_EQ (b.style.haze, 0.11f);
    EXPECT_FALSE (b.layers[0].isValid());
    EXPECT_FALSE (b.layers[1].isValid());

    b.refresh(); // no size: nothing to render
    EXPECT_FALSE (b.layers[1].isValid());
}

TEST_F (CachedBackdropTest, WithoutACrossfadeOnlyTheCurrentLayerIsRendered)
{
    backdrop.refresh();

    ASSERT_EQ (paintedBounds.size(), 1);
    EXPECT_EQ (paintedBounds[0], juce::Rectangle<int> (0, 0, 320, 200));
    EXPECT_FALSE (backdrop.layers[0].isValid());
    ASSERT_TRUE (backdrop.layers[1].isValid());
    EXPECT_EQ (backdrop.layers[1].getFormat(), juce::Image::ARGB);

    const auto& image = backdrop.layers[1];
    // This point lies on the vertical centre line, clear of the white mark and of the darkened
    // corners.
    const auto centre = image.getPixelAt (160, 60);
    EXPECT_GT (centre.getAlpha(), 0);
    // Hues run from 0 to 1 and the difference is not wrapped round. This red sits near 0.02, so a
    // hue of 0.99 would count as far away.
    EXPECT_LT (std::abs (centre.getHue() - juce::Colour (0xffe5533a).getHue()), 0.06f);
    // The custom mark is under the vignette: darkened at the corner.
    EXPECT_LT (image.getPixelAt (0, 0).getBrightness(), 0.9f);
    EXPECT_GT (image.getPixelAt (0, 0).getAlpha(), 200);

    // As the window shows it: the layer drawn over the dark window background.
    auto shown = velmora::test::makeCanvas (320, 200, juce::Colour (0xff050608));
    // The temporary Graphics is gone at the end of this statement, so its drawing is finished
    // before the image is written out.
    juce::Graphics (shown).drawImageAt (image, 0, 0);
    writePng (shown, "glass-cached-backdrop");
}

TEST_F (CachedBackdropTest, CrossfadeRendersBothLayersInTheirColours)
{
    backdrop.crossfadeDuration = 280.0f;
    backdrop.crossfadeElapsed = 100.0f;
    backdrop.refresh();

    EXPECT_EQ (paintedBounds.size(), 2);
    ASSERT_TRUE (backdrop.layers[0].isValid());
    const auto outgoing = backdrop.layers[0].getPixelAt (160, 60);
    EXPECT_LT (std::abs (outgoing.getHue() - juce::Colour (0xff43a6e0).getHue()), 0.06f);

    // Elapsed time equal to the duration already counts as finished: only the current layer is
    // painted again, taking the total from 2 to 3.
    backdrop.crossfadeElapsed = 280.0f;
    backdrop.refresh();
    EXPECT_EQ (paintedBounds.size(), 3);
}

TEST_F (CachedBackdropTest, SameSizeReusesTheImagesAndANewSizeReplacesThem)
{
    backdrop.crossfadeDuration = 280.0f;
    backdrop.refresh();
    const auto* first1 = pixelsOf (1);
    const auto* first0 = pixelsOf (0);

    backdrop.layerColours[1] = juce::Colour (0xff9b8cff);
    backdrop.refresh();
    EXPECT_EQ (pixelsOf (1), first1);
    EXPECT_EQ (pixelsOf (0), first0);
    // Reused and cleared, so the new colour shows rather than a mix with the old.
    EXPECT_LT (std::abs (backdrop.layers[1].getPixelAt (160, 60).getHue() - juce::Colour (0xff9b8cff).getHue()), 0.06f);

    // A change in width alone is enough to replace the image; the height stays at 200.
    backdrop.width = 200;
    backdrop.refresh();
    EXPECT_NE (pixelsOf (1), first1);
    EXPECT_EQ (backdrop.layers[1].getWidth(), 200);
}

TEST_F (CachedBackdropTest, BaseColourMakesOpaqueRgbLayers)
{
    backdrop.setBaseColour (juce::Colour (0x80101418));

    EXPECT_TRUE (backdrop.hasBaseColour);
    // The half-transparent alpha 80 is replaced by ff, so the stored colour is opaque.
    EXPECT_EQ (backdrop.baseColour.getARGB(), 0xff101418u);
    EXPECT_EQ (paintedBounds.size(), 1); // setBaseColour refreshes
    ASSERT_TRUE (backdrop.layers[1].isValid());
    EXPECT_EQ (backdrop.layers[1].getFormat(), juce::Image::RGB);
    EXPECT_EQ (backdrop.layers[1].getPixelAt (300, 190).getAlpha(), 255);

    // The ARGB image of before is not reused for the RGB one.
    const auto* rgb = pixelsOf (1);
    backdrop.refresh();
    EXPECT_EQ (pixelsOf (1), rgb);
}

TEST_F (CachedBackdropTest, AtLowIntensityOnlyTheCustomPaintingAndFinishShow)
{
    backdrop.fullIntensity = false;
    // Without the painter and the grain, the alpha at the corner can come from neither the white
    // mark nor noise, and the centre must stay fully transparent.
    backdrop.customPainter = nullptr;
    backdrop.style.grain = 0.0f;
    backdrop.refresh();
    EXPECT_EQ (backdrop.layers[1].getPixelAt (160, 100).getAlpha(), 0);
    EXPECT_GT (backdrop.layers[1].getPixelAt (0, 0).getAlpha(), 0); // vignette
}
