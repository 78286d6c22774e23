/*
 * Checks resampling, cropping and light blending pixel by pixel, mostly on small images with
 * seeded random content. Expected values come from the source image, from a second run or from
 * worked colour values, so no reference pictures are needed. The thread test swaps the global
 * startResampleThread and has to put it back, because later resampling in the same process uses it
 * too. The light tests borrow their colour tables from the shared Store.
 */
#include "art_store/ArtImageProcessing.h"
#include "art_store/Store.h"

#include <gtest/gtest.h>

#include <system_error>

namespace
{
using namespace tarvel::family::art;

// An ARGB image stores premultiplied colours, so a pixel with low alpha doesn't read back exactly
// as it was set. Tests therefore compare with pixels read from this image, not with the random
// numbers.
juce::Image randomArgb (int w, int h, int seed)
{
    juce::Random random (seed);
    auto image = makeArtImage (juce::Image::ARGB, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256)));
    return image;
}

// Compares width times pixel stride bytes per row, since a row may end in padding with arbitrary
// content. The size comes from the first image alone, so both must have the same size and format.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (da.width * da.pixelStride)) != 0)
            return false;
    return true;
}

TEST (ArtResampler, TapsFollowTheScale)
{
    LanczosTable table;
    table.build (0, 10, 0.5);
    // 13 is 2 * 6 + 1 and 7 is 2 * 3 + 1. That fits a reach of three source pixels to each side,
    // widened by 1 / scale when shrinking and left alone when enlarging.
    EXPECT_EQ (table.taps, 13);
    table.build (0, 10, 2.0);
    EXPECT_EQ (table.taps, 7);

    // The weights lie in one flat array, so those of output position l start at l * taps. They
    // must add up to 1, or an even area would change its brightness. The table holds the second
    // build here, the one for scale 2.
    for (size_t l = 0; l < table.first.size(); ++l)
    {
        float sum = 0.0f;
        for (int j = 0; j < table.taps; ++j)
            sum += table.weights[l * (size_t) table.taps + (size_t) j];
        EXPECT_NEAR (sum, 1.0f, 1.0e-5f);
    }
}

TEST (ArtResampler, ScaleOneCopiesAndRepeatsTheEdges)
{
    const auto source = randomArgb (5, 4, 1);
    auto destination = makeArtImage (juce::Image::ARGB, 9, 8);
    juce::Rectangle<int> area (0, 0, 9, 8);
    // The source starts at (2, 2) in the destination, so pixel (x, y) reads source (x - 2, y - 2),
    // clamped to the 5 by 4 source. For example, (4, 3) reads (2, 1), while (8, 7) would read (6,
    // 5) and gets the corner (4, 3).
    resampleLanczos (source, { 2, 2 }, destination, {}, area, 1.0, 1.0);

    EXPECT_EQ (destination.getPixelAt (2, 2), source.getPixelAt (0, 0));
    EXPECT_EQ (destination.getPixelAt (4, 3), source.getPixelAt (2, 1));
    EXPECT_EQ (destination.getPixelAt (0, 0), source.getPixelAt (0, 0)) << "clamped to the corner";
    EXPECT_EQ (destination.getPixelAt (8, 7), source.getPixelAt (4, 3));
    EXPECT_EQ (destination.getPixelAt (8, 2), source.getPixelAt (4, 0));
}

TEST (ArtResampler, PremultipliedResultsStayValid)
{
    auto transparent = makeArtImage (juce::Image::ARGB, 40, 40);
    auto out = makeArtImage (juce::Image::ARGB, 17, 17);
    juce::Rectangle<int> area (0, 0, 17, 17);
    resampleLanczos (transparent, {}, out, {}, area, 17.0 / 40.0, 17.0 / 40.0);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ (out.getPixelAt (x, y).getARGB(), 0u);

    // One scale shrinks and one enlarges. Lanczos weights can be negative, so a sum can overshoot,
    // and a colour above its alpha is not a valid premultiplied pixel.
    for (const auto& [scale, seed] : { std::pair { 0.37, 3 }, std::pair { 2.3, 4 } })
    {
        const auto source = randomArgb (30, 30, seed);
        auto target = makeArtImage (juce::Image::ARGB, 40, 40);
        juce::Rectangle<int> whole (0, 0, 40, 40);
        resampleLanczos (source, {}, target, {}, whole, scale, scale);

        const juce::Image::BitmapData data (target, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                // Reads the raw bytes because getPixelAt would undo the premultiplication. Byte 3
                // is the alpha, the three before it are the colours.
                const auto* p = data.getPixelPointer (x, y);
                ASSERT_LE (p[0], p[3]);
                ASSERT_LE (p[1], p[3]);
                ASSERT_LE (p[2], p[3]);
            }
    }
}

TEST (ArtResampler, MismatchedFormatsAndMissedAreasWriteNothing)
{
    const auto rgb = makeArtImage (juce::Image::RGB, 10, 10);
    auto argb = randomArgb (10, 10, 5);
    // A juce::Image is a shared handle, so a plain copy would change along with argb and the
    // comparison would prove nothing.
    const auto before = argb.createCopy();

    juce::Rectangle<int> area (0, 0, 10, 10);
    resampleLanczos (rgb, {}, argb, {}, area, 0.5, 0.5);
    EXPECT_TRUE (samePixels (argb, before));

    // The area is passed as a variable because the call narrows it to what it can write; here
    // nothing is left of it.
    juce::Rectangle<int> outside (20, 20, 5, 5);
    resampleLanczos (randomArgb (10, 10, 6), {}, argb, {}, outside, 0.5, 0.5);
    EXPECT_TRUE (outside.isEmpty());
    EXPECT_TRUE (samePixels (argb, before));
}

TEST (ArtResampler, ASplitJobEqualsTheOneThreadResultAlsoWhenThreadsFail)
{
    const auto source = randomArgb (1240, 1260, 7);
    const auto run = [&source]
    {
        auto target = makeArtImage (juce::Image::ARGB, 700, 700);
        juce::Rectangle<int> area (0, 0, 700, 700);
        resampleLanczos (source, {}, target, {}, area, 700.0 / 1240.0, 700.0 / 1260.0);
        return target;
    };

    // Kept for the two launchers that call it and for restoring the global below. The replacements
    // capture locals by reference, so none may stay installed after this test.
    const auto original = startResampleThread;
    int started = 0;
    startResampleThread = [&started, &original] (std::function<void()> work)
    {
        ++started;
        return original (std::move (work));
    };
    const auto split = run();
    const auto threadsUsed = started;

    // Every start fails with the error std::thread itself gives when the system has no threads
    // left, so the calling thread has to do the whole job.
    startResampleThread = [] (std::function<void()>) -> std::thread
    { throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again)); };
    const auto alone = run();

    int allowed = 1;
    startResampleThread = [&allowed, &original] (std::function<void()> work) -> std::thread
    {
        // The first call sees 1 and goes through, later ones see 0 or less and throw. A resample
        // that has one worker running when the next start fails must still join it, since
        // destroying a joinable std::thread ends the program.
        if (allowed-- <= 0)
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        return original (std::move (work));
    };
    const auto partly = run();
    startResampleThread = original;

    // The count is checked on three or more hardware threads; hardware_concurrency may also return
    // 0 when it is unknown.
    if (std::thread::hardware_concurrency() >= 3)
        EXPECT_GT (threadsUsed, 0) << "the job is large enough to split";
    EXPECT_TRUE (samePixels (split, alone));
    EXPECT_TRUE (samePixels (split, partly));
}

TEST (ArtCrop, RepeatsTheEdgeOutsideTheSource)
{
    const auto source = randomArgb (6, 6, 8);
    // The crop starts two columns left of the source, so its columns 0 and 1 repeat source column
    // 0, and column 2 is that column itself. Crop pixel (3, 2) is source (1, 3).
    const auto crop = cropToArgb (source, { -2, 1, 4, 3 });
    EXPECT_EQ (crop.getWidth(), 4);
    EXPECT_EQ (crop.getPixelAt (0, 0), source.getPixelAt (0, 1));
    EXPECT_EQ (crop.getPixelAt (1, 0), source.getPixelAt (0, 1));
    EXPECT_EQ (crop.getPixelAt (3, 2), source.getPixelAt (1, 3));

    auto rgb = makeArtImage (juce::Image::RGB, 2, 2);
    rgb.setPixelAt (0, 0, juce::Colour (10, 20, 30));
    EXPECT_EQ (cropToArgb (rgb, { 0, 0, 1, 1 }).getPixelAt (0, 0), juce::Colour (10, 20, 30));
    // An empty area gives an image one pixel wide, not an invalid one.
    EXPECT_EQ (cropToArgb (rgb, { 0, 0, 0, 0 }).getWidth(), 1);
}

//==============================================================================
TEST (ArtLight, ColourTablesRoundTripEveryLevel)
{
    const auto& store = *Store::getInstance();
    const auto& toLinear = store.getSrgbToLinear();
    const auto& toSrgb = store.getLinearToSrgb();
    EXPECT_EQ (toLinear[0], 0.0f);
    EXPECT_FLOAT_EQ (toLinear[255], 1.0f);
    EXPECT_NEAR (toLinear[128], 0.2158605f, 1.0e-6f);
    EXPECT_EQ (toSrgb[0], 0);
    EXPECT_EQ (toSrgb[16383], 255);

    // Scales each linear value to the 16384 entries and rounds. Dark levels lie closest together:
    // level 1 is about 0.0003035, which lands on entry 5, and level 2 on entry 10, so they stay
    // apart.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (toSrgb[(size_t) juce::jlimit (0, 16383, (int) (toLinear[(size_t) i] * 16383.0f + 0.5f))], i) << i;
}

TEST (ArtLight, AddsTintedLightInLinearLightAndNeverTouchesAlpha)
{
    const auto& store = *Store::getInstance();
    auto light = makeArtImage (juce::Image::RGB, 1, 1);
    light.setPixelAt (0, 0, juce::Colour (255, 255, 255));
    const auto run = [&] (juce::Colour start, const KnobAppearance& appearance, const juce::Image& mask)
    {
        auto target = makeArtImage (juce::Image::ARGB, 1, 1);
        target.setPixelAt (0, 0, start);
        addLight (store.getSrgbToLinear(), store.getLinearToSrgb(), mask, {}, target, {}, 1, 1, appearance);
        return target.getPixelAt (0, 0);
    };

    const auto grey = juce::Colour (128, 128, 128);
    const auto red = run (grey, { 0xffff0000, 0.1f, 0.0f, 1.0f }, light);
    // Grey 128 is 0.21586 in linear light. Adding 0.1 gives 0.31586, which is 152.4 as an sRGB
    // level and so 152. Added to the sRGB value directly, 0.1 would have given about 153 or 154.
    EXPECT_EQ (red.getRed(), 152);
    EXPECT_EQ (red.getGreen(), 128);
    EXPECT_EQ (red.getBlue(), 128);
    EXPECT_EQ (red.getAlpha(), 255);

    // No light is added when the strength is zero, nor when the mask is black at full strength.
    EXPECT_EQ (run (grey, { 0xffff0000, 0.0f, 0.0f, 1.0f }, light), grey);
    auto dark = makeArtImage (juce::Image::RGB, 1, 1);
    EXPECT_EQ (run (grey, { 0xffff0000, 1.0f, 0.0f, 1.0f }, dark), grey);

    // With the third value at 1 the red tint is gone: the three channels rise by the same amount.
    const auto white = run (grey, { 0xffff0000, 0.1f, 1.0f, 1.0f }, light);
    EXPECT_EQ (white.getRed(), white.getGreen());
    EXPECT_EQ (white.getGreen(), white.getBlue());
    EXPECT_GT (white.getRed(), 128);

    const auto half = run (juce::Colour (128, 128, 128).withAlpha ((juce::uint8) 128), { 0xff00ff00, 0.5f, 0.2f, 0.3f }, light);
    EXPECT_EQ (half.getAlpha(), 128);
    // A fully transparent pixel has to stay zero, since any colour in it would exceed its alpha.
    EXPECT_EQ (run (juce::Colours::transparentBlack, { 0xff00ff00, 1.0f, 0.0f, 0.0f }, light).getARGB(), 0u);
}
} // namespace
