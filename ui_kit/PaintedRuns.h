#pragma once

// Drawing large things only where a paint reaches. JUCE's software renderer
// clips an image or a shape to a clip of several rectangles row by row over
// the whole height of the image or shape, inside the clip or not: copying a
// window-sized image into a few small dirty rectangles costs about what a
// full-height copy costs. Drawn piece by piece over the parts of a grid that
// the clip reaches, the cost follows the area being painted.

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::ui
{
/** Calls back with rectangles that together hold every part of an area the
    clip lets through: the cells of a grid over the area that the clip
    reaches, joined into runs along each row of cells, and runs of the same
    span in rows one under the other joined into one. */
template <typename Callback>
void forEachPaintedRun (const juce::Graphics& g, juce::Rectangle<int> area, int cell, Callback&& callback)
{
    area = area.getIntersection (g.getClipBounds());
    if (area.isEmpty() || cell <= 0)
        return;

    juce::Rectangle<int> pending;
    for (auto y = area.getY(); y < area.getBottom(); y += cell)
    {
        const auto rowHeight = juce::jmin (cell, area.getBottom() - y);
        auto first = -1, last = -1;
        auto continuesAbove = true;

        const auto takeRun = [&]
        {
            const juce::Rectangle<int> run (first, y, last - first, rowHeight);
            if (continuesAbove && ! pending.isEmpty() && pending.getX() == run.getX() && pending.getRight() == run.getRight() && pending.getBottom() == run.getY())
            {
                pending.setBottom (run.getBottom());
            }
            else
            {
                if (! pending.isEmpty())
                    callback (pending);
                pending = run;
            }
            continuesAbove = false;
            first = -1;
        };

        for (auto x = area.getX(); x < area.getRight(); x += cell)
        {
            const juce::Rectangle<int> piece (x, y, juce::jmin (cell, area.getRight() - x), rowHeight);
            if (g.clipRegionIntersects (piece))
            {
                if (first < 0)
                    first = x;
                last = piece.getRight();
            }
            else if (first >= 0)
            {
                takeRun();
            }
        }
        if (first >= 0)
            takeRun();
    }
    if (! pending.isEmpty())
        callback (pending);
}

/** Within its scope the clip is cut down to the area a shape about to be
    drawn covers. JUCE builds a shape's edge table over the whole bounds of
    the clip: a small shape drawn while a few small areas far apart are being
    painted costs what the whole span between them costs, unless the clip is
    cut down to the shape first. The shape's pixels are the same either way:
    the renderer ends a shape 1/256 pixel short at the right edge of the
    bounds it builds the shape in, so where the cut-down clip would end
    inside the shape the clip is left as it was. */
class ScopedClipToShape
{
public:
    ScopedClipToShape (juce::Graphics& g, juce::Rectangle<float> shape);
    ~ScopedClipToShape();

    ScopedClipToShape (const ScopedClipToShape&) = delete;
    ScopedClipToShape& operator= (const ScopedClipToShape&) = delete;

private:
    juce::Graphics& graphics;
};

/** Whether a component paints its pixels onto whole pixels of its window:
    a whole-number pixel scale and no transform on it or above it. Only then
    is an image drawn in pieces the same, pixel for pixel, as drawn whole. */
bool paintsOnWholePixels (const juce::Component& component, const juce::Graphics& g);

/** Draws the part of an image inside a rectangle of its pixels where
    drawImageTransformed with a transform would draw those pixels: a piece
    of a larger copy, each pixel its own, at a whole-pixel offset when the
    transform puts the image on whole pixels. */
void drawImagePart (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> pixels, const juce::AffineTransform& imageToLocal);

/** Draws an image of part of a component at a pixel scale, its top left
    corner at a local position (image pixel = (local position - origin) times
    the scale), as drawImageTransformed with the inverse scale and the origin
    draws it: only the parts the clip reaches when that is a plain copy of
    pixels (the component paints on whole pixels and the image is at the
    window's pixel scale), the whole image otherwise. */
void drawImageWherePainted (juce::Graphics& g, const juce::Component& component, const juce::Image& image, float scale, juce::Point<int> origin = {});

/** A component's picture kept in an image, as JUCE's buffered-to-image cache
    keeps it (painted again only where it was invalidated), copied to the
    window only where the clip reaches. */
class PaintedRunsCachedImage final : public juce::CachedComponentImage
{
public:
    explicit PaintedRunsCachedImage (juce::Component& component) noexcept
        : owner (component) {}

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** Gives a component this cache in place of any it had. */
    static void attachTo (juce::Component& component);

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
};
} // namespace orvan::ui
