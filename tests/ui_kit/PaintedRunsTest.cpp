/*
 * Checks that painting in pieces leaves exactly the pixels that painting whole leaves. It covers
 * the walk over the painted cells of a clip, images drawn along that walk, shapes under a narrowed
 * clip and a cached component image. The pixel tests render one scene twice through the same clip,
 * once with plain JUCE calls and once with the helpers, and expect no pixel to differ. A shared
 * list of clips and a small window-like painting target feed them, so a new clip shape added to
 * the list reaches several tests at once.
 */
#include "ui_kit/PaintedRuns.h"

#include <gtest/gtest.h>

using orvan::ui::drawImageWherePainted;
using orvan::ui::forEachPaintedRun;
using orvan::ui::PaintedRunsCachedImage;
using orvan::ui::ScopedClipToShape;

namespace
{
/** Clips a window might paint through: one area, areas far apart, areas
    touching, an area off the grid's cells, nothing. */
std::vector<juce::RectangleList<int>> clipsToTry()
{
    std::vector<juce::RectangleList<int>> clips;
    clips.emplace_back (juce::Rectangle<int> (0, 0, 300, 200));
    {
        // The single pixel at 120, 90 checks that a cell is not passed over when almost none of it
        // is painted.
        juce::RectangleList<int> far;
        far.add ({ 3, 5, 20, 10 });
        far.add ({ 250, 170, 40, 25 });
        far.add ({ 120, 90, 1, 1 });
        clips.push_back (far);
    }
    {
        // The first two areas share an edge: 30 + 64 = 94 is where the second one starts. A seam
        // drawn twice or left out would show there.
        juce::RectangleList<int> touching;
        touching.add ({ 30, 30, 64, 32 });
        touching.add ({ 94, 30, 31, 70 });
        touching.add ({ 10, 150, 280, 3 });
        clips.push_back (touching);
    }
    // Neither 17 nor 33 is a multiple of 16 or 32, so the edges cut through cells.
    clips.emplace_back (juce::Rectangle<int> (17, 33, 71, 45));
    clips.emplace_back();
    return clips;
}

/** A picture of noise, so that any pixel copied from the wrong place shows. */
juce::Image noiseImage (int w, int h, juce::Image::PixelFormat format)
{
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    juce::Random random (7);
    // An ARGB picture gets random alpha too, which brings blending into the comparison; an RGB
    // picture has no alpha, so its pixels are made opaque.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha (format == juce::Image::ARGB ? (juce::uint8) random.nextInt (256) : (juce::uint8) 255));
    return image;
}

juce::Image blankWindow (int w, int h)
{
    // The image is created without clearing, so its content is undefined until the fill below.
    // Both windows of a comparison need the same ground, because unpainted pixels are compared too
    // and translucent ones blend with it.
    juce::Image window (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    window.clear (window.getBounds(), juce::Colour (0xff203040));
    return window;
}

// Walks the size of the first image, so both are expected to have the same size.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    auto count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

/** A window-sized image that paints through a clip, as a peer paints. */
struct Painting
{
    // The sizes and the clip come in component units and are scaled to window pixels here: 300 x
    // 200 at scale 2 gives a 600 x 400 window. The transform added below lets callers go on
    // drawing in component units.
    Painting (int w, int h, const juce::RectangleList<int>& clip, float scale = 1.0f)
        : window (blankWindow (juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale))), renderer (window, {}, scaledClip (clip, scale)), g (renderer)
    {
        g.addTransform (juce::AffineTransform::scale (scale));
    }

    // Rounds outwards, so a pixel only partly covered at an uneven scale stays in the clip. At
    // scale 2 the area 3, 5, 20, 10 becomes 6, 10, 40, 20.
    static juce::RectangleList<int> scaledClip (const juce::RectangleList<int>& clip, float scale)
    {
        juce::RectangleList<int> scaled;
        for (auto r : clip)
            scaled.add ((r.toFloat() * scale).getSmallestIntegerContainer());
        return scaled;
    }

    // Keep this order: the renderer is built on the window and the graphics context on the
    // renderer.
    juce::Image window;
    juce::LowLevelGraphicsSoftwareRenderer renderer;
    juce::Graphics g;
};
} // namespace

// Cell 1 goes pixel by pixel, while 500 is larger than the whole area and leaves a single cell.
// Runs may cover more than the clip, but each must touch it, stay inside the area and overlap no
// other run, since a translucent image would blend twice there.
TEST (PaintedRuns, RunsHoldEveryPixelTheClipLetsThroughOnceAndNoCellItMisses)
{
    const juce::Rectangle<int> area (0, 0, 300, 200);
    for (const auto& clip : clipsToTry())
        for (const auto cell : { 1, 16, 32, 500 })
        {
            Painting painting (300, 200, clip);
            std::vector<juce::Rectangle<int>> runs;
            forEachPaintedRun (painting.g, area, cell, [&] (juce::Rectangle<int> run)
                               { runs.push_back (run); });

            juce::RectangleList<int> covered;
            for (size_t i = 0; i < runs.size(); ++i)
            {
                EXPECT_TRUE (area.contains (runs[i])) << "cell " << cell;
                EXPECT_TRUE (clip.intersects (runs[i])) << "a run the clip does not reach, cell " << cell;
                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE (runs[i].intersects (runs[j])) << "runs overlap, cell " << cell;
                covered.add (runs[i]);
            }

            // What is left of the clip after taking away every run would stay unpainted, so it
            // must be empty.
            auto missed = clip;
            missed.clipTo (area);
            missed.subtract (covered);
            EXPECT_TRUE (missed.isEmpty()) << "cell " << cell << ": " << missed.getBounds().toString();
        }
}

TEST (PaintedRuns, ARunsAreaOutsideThePaintedAreaOrACellOfNothingCallsNothing)
{
    Painting painting (300, 200, juce::RectangleList<int> (juce::Rectangle<int> (0, 0, 100, 100)));
    auto calls = 0;
    // The area starts at 150 while the clip ends at 100. The second call uses a cell size of 0,
    // with which a walk could never advance, so it has to return without a callback.
    forEachPaintedRun (painting.g, { 150, 150, 50, 50 }, 16, [&] (juce::Rectangle<int>)
                       { ++calls; });
    forEachPaintedRun (painting.g, { 0, 0, 100, 100 }, 0, [&] (juce::Rectangle<int>)
                       { ++calls; });
    EXPECT_EQ (calls, 0);
}

TEST (PaintedRuns, AnImageDrawnWherePaintedIsPixelForPixelTheImageDrawnWhole)
{
    struct Case
    {
        float scale;
        juce::Point<int> origin;
        juce::Image::PixelFormat format;
    };
    const Case cases[] { { 1.0f, {}, juce::Image::RGB }, { 1.0f, { 13, 7 }, juce::Image::ARGB }, { 2.0f, {}, juce::Image::ARGB }, { 2.0f, { 5, 40 }, juce::Image::RGB } };

    for (const auto& c : cases)
        for (const auto& clip : clipsToTry())
        {
            juce::Component component;
            component.setBounds (0, 0, 300, 200);
            // The picture has one pixel for each window pixel: at scale 2 it is 500 x 300 for 250
            // x 150 units. It is smaller than the window, so some clips reach past its edge.
            const auto picture = noiseImage (juce::roundToInt (250.0f * c.scale), juce::roundToInt (150.0f * c.scale), c.format);

            Painting whole (300, 200, clip, c.scale);
            // With opacity below 1, a pixel drawn twice comes out different from one drawn once.
            // It also shows whether the helper keeps the opacity set on the context.
            whole.g.setOpacity (0.8f);
            whole.g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / c.scale).translated ((float) c.origin.x, (float) c.origin.y));

            Painting pieces (300, 200, clip, c.scale);
            pieces.g.setOpacity (0.8f);
            drawImageWherePainted (pieces.g, component, picture, c.scale, c.origin);

            EXPECT_EQ (differingPixels (whole.window, pieces.window), 0) << "scale " << c.scale << " origin " << c.origin.toString();
        }
}

TEST (PaintedRuns, AnImageOffTheWindowsPixelsIsDrawnWholeAsBefore)
{
    // A transformed component, or an image at another scale than the
    // window's, is resampled: pieces would show their seams.
    juce::Component parent, component;
    parent.addAndMakeVisible (component);
    parent.setBounds (0, 0, 300, 200);
    component.setBounds (0, 0, 300, 200);
    component.setTransform (juce::AffineTransform::translation (0.5f, 0.25f));
    const auto picture = noiseImage (200, 120, juce::Image::RGB);

    juce::RectangleList<int> clip;
    clip.add ({ 0, 0, 40, 40 });
    clip.add ({ 60, 60, 70, 30 });

    for (const auto scale : { 1.0f, 2.0f })
    {
        Painting whole (300, 200, clip);
        // The component isn't painted through its parent here, so its half-pixel shift has to be
        // put on the context by hand, the same for both windows.
        whole.g.addTransform (juce::AffineTransform::translation (0.5f, 0.25f));
        whole.g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));

        Painting pieces (300, 200, clip);
        pieces.g.addTransform (juce::AffineTransform::translation (0.5f, 0.25f));
        drawImageWherePainted (pieces.g, component, picture, scale);

        EXPECT_EQ (differingPixels (whole.window, pieces.window), 0) << "scale " << scale;
    }
}

TEST (PaintedRuns, AShapeUnderAClipCutDownToItDrawsTheSamePixels)
{
    juce::Path shape;
    // The outer radius of 61.3 gives the star edges between pixels. A clip cut to its bounds has
    // to round outwards, or the soft edge pixels would be lost.
    shape.addStar ({ 150.0f, 100.0f }, 7, 20.0f, 61.3f, 0.4f);
    for (const auto& clip : clipsToTry())
    {
        Painting plain (300, 200, clip);
        plain.g.setColour (juce::Colour (0x99ffcc33));
        plain.g.fillPath (shape);

        Painting cut (300, 200, clip);
        cut.g.setColour (juce::Colour (0x99ffcc33));
        {
            const ScopedClipToShape scoped (cut.g, shape.getBounds());
            cut.g.fillPath (shape);
        }
        // The clip is as it was once the scope ends.
        cut.g.setColour (juce::Colours::white.withAlpha (0.5f));
        // A half-transparent fill over the whole window shows a clip that stayed narrowed: pixels
        // outside the star would miss the white in this window only.
        cut.g.fillRect (0, 0, 300, 200);
        plain.g.setColour (juce::Colours::white.withAlpha (0.5f));
        plain.g.fillRect (0, 0, 300, 200);

        EXPECT_EQ (differingPixels (plain.window, cut.window), 0);
    }
}

namespace
{
/** A component whose painting shows where it was asked to paint. */
struct Speckled final : public juce::Component
{
    // The translucent ellipse and the slanted line have soft edges, so a shifted or doubled piece
    // changes pixels. The counter tells a repaint from a copy out of the cache.
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.setColour (juce::Colour (0x80ff8040));
        g.fillEllipse (getLocalBounds().toFloat().reduced (3.5f));
        g.setColour (juce::Colour (0xff40c0ff));
        g.drawLine (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 2.5f);
    }
    int paints = 0;
};

/** The same component twice, each in a parent of its own: one with JUCE's
    cache, one with ours. */
struct TwoCaches
{
    TwoCaches (juce::Rectangle<int> parentBounds, juce::Rectangle<int> childBounds)
    {
        for (auto [parent, child] : { std::pair { &parentA, &juces }, std::pair { &parentB, &ours } })
        {
            parent->setBounds (parentBounds);
            parent->addAndMakeVisible (*child);
            child->setBounds (childBounds);
        }
        juces.setBufferedToImage (true);
        PaintedRunsCachedImage::attachTo (ours);
    }

    /** Paints both windows through a clip; the number of pixels that differ. */
    int paintBoth (const juce::RectangleList<int>& clip, float scale = 1.0f)
    {
        // Painting goes through the parents because a child's cached image is used when its parent
        // paints it, not when its own paint() is called.
        const auto w = parentA.getWidth(), h = parentA.getHeight();
        Painting a (w, h, clip, scale), b (w, h, clip, scale);
        parentA.paintEntireComponent (a.g, false);
        parentB.paintEntireComponent (b.g, false);
        return differingPixels (a.window, b.window);
    }

    juce::Component parentA, parentB;
    Speckled juces, ours;
};
} // namespace

TEST (PaintedRunsCachedImageTest, PaintsWhatJucesOwnCacheOfTheComponentPaints)
{
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& clip : clipsToTry())
        {
            // A new pair for each clip, so both caches start empty. The child's offset of 20, 10
            // makes cache and window coordinates differ, which a mix-up of the two would reveal.
            TwoCaches caches ({ 0, 0, 300, 200 }, { 20, 10, 250, 170 });
            EXPECT_EQ (caches.paintBoth (clip, scale), 0) << "scale " << scale;
            EXPECT_EQ (caches.ours.paints, clip.isEmpty() ? 0 : 1);
        }
}

TEST (PaintedRunsCachedImageTest, PaintsTheComponentAgainOnlyWhereItWasInvalidatedAsJucesCacheDoes)
{
    TwoCaches caches ({ 0, 0, 120, 80 }, { 0, 0, 120, 80 });
    auto& ours = caches.ours;
    auto& juces = caches.juces;
    juce::RectangleList<int> clip (juce::Rectangle<int> (0, 0, 50, 80));
    clip.add ({ 70, 20, 50, 30 });

    EXPECT_EQ (caches.paintBoth (clip), 0);
    EXPECT_EQ (ours.paints, 1);
    EXPECT_EQ (caches.paintBoth (clip), 0);
    EXPECT_EQ (ours.paints, 1) << "a valid cache is copied, not painted again";

    // The same small area is invalidated in both, inside the left part of the clip, so the next
    // painting has to refresh it. Each cache then paints its component once more, and the counts
    // stay equal.
    juces.repaint (10, 10, 5, 5);
    ours.repaint (10, 10, 5, 5);
    EXPECT_EQ (caches.paintBoth (clip), 0);
    EXPECT_EQ (ours.paints, 2);
    EXPECT_EQ (ours.paints, juces.paints);

    juces.getCachedComponentImage()->releaseResources();
    ours.getCachedComponentImage()->releaseResources();
    EXPECT_EQ (caches.paintBoth (clip), 0);
    EXPECT_EQ (ours.paints, 3) << "a released cache is painted afresh";
}
