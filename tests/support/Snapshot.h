#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmora::test
{
/** The folder test pictures go to, so a person can look at them after a run. */
inline juce::File testOutputFolder()
{
    juce::File folder (VELMORA_TEST_OUTPUT_DIR);
    folder.createDirectory();
    return folder;
}

/** Writes an image as <name>.png into the test output folder; false on failure. */
inline bool writePng (const juce::Image& image, const juce::String& name)
{
    auto file = testOutputFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** A component and its children drawn into a transparent software image of its size. */
inline juce::Image renderComponent (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** An opaque image of the given size filled with one colour. */
inline juce::Image makeCanvas (int width, int height, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    return image;
}

/** Number of pixels in an area that satisfy a test. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;

    return count;
}

/** The highest brightness of any pixel in an area (anti-aliased thin lines
    rarely light one exact pixel fully). */
inline float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    float best = 0.0f;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max (best, image.getPixelAt (x, y).getBrightness());

    return best;
}

/** True when two images have the same size and format and every pixel the same colour. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** True when two colours differ by no more than a tolerance in each channel. */
inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
           && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

/** The pixels of two images of the same size that differ by more than a
    tolerance in a channel (-1 for images of different sizes). A tolerance of
    2 allows for the rasteriser, whose edges round a level or two apart where
    a shape crosses the edge of the clip it was drawn in. */
inline int countDifferingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    if (a.getBounds() != b.getBounds())
        return -1;

    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += closeTo (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;
    return differing;
}

/** True for a pixel whose red clearly dominates: the warm accents drawn on the dark kit colours. */
inline bool isWarm (juce::Colour c)
{
    return c.getRed() > 120 && c.getRed() > c.getBlue() + 60;
}
/** The share (0 to 1) of the pixels of an area, in two images of the same
    size or larger, that are close to each other. */
inline double shareOfClosePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 6)
{
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    if (area.isEmpty())
        return 0.0;

    int close = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            close += closeTo (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 1 : 0;

    return (double) close / ((double) area.getWidth() * area.getHeight());
}
} // namespace velmora::test
