/*
 * Copies images and clips shapes so that the cost of a paint follows the area being repainted.
 * PaintedRunsCachedImage keeps a component's picture, repaints only the parts missing from
 * validArea and, at a whole pixel scale, hands the picture to drawImageWherePainted. That function
 * copies it run by run when image pixels fall on window pixels, and otherwise draws it whole.
 * ScopedClipToShape stands apart: it narrows the clip around one shape until its scope ends.
 */
#include "ui_kit/PaintedRuns.h"

#include <cmath>

namespace orvan::ui
{
namespace
{
// Grid cells small enough to follow a few dirty rectangles closely, large
// enough that testing them costs nothing beside the copy.
constexpr int imageCell = 32;
} // namespace

ScopedClipToShape::ScopedClipToShape (juce::Graphics& g, juce::Rectangle<float> shape)
    : graphics (g)
{
    const auto area = shape.getSmallestIntegerContainer().expanded (1);
    g.saveState();
    g.reduceClipRegion (area);
    // A shape from x = 10.2 to 20.5 gives an area from 9 to 22. If the clip ends at 15 it cuts
    // through the shape, so the clip is put back; the second saveState leaves one state for the
    // destructor to restore.
    if (! g.isClipEmpty() && g.getClipBounds().getRight() < area.getRight())
    {
        g.restoreState();
        g.saveState();
    }
}

ScopedClipToShape::~ScopedClipToShape()
{
    graphics.restoreState();
}

bool paintsOnWholePixels (const juce::Component& component, const juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale <= 0.0f || std::abs (scale - std::round (scale)) > 1.0e-4f)
        return false;

    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
            return false;
    return true;
}

void drawImagePart (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> pixels, const juce::AffineTransform& imageToLocal)
{
    pixels = pixels.getIntersection (image.getBounds());
    // The piece is first moved to its place in the whole image, then transformed: a piece at pixel
    // (32, 64) scaled by 0.5 lands at (16, 32).
    if (! pixels.isEmpty())
        g.drawImageTransformed (image.getClippedImage (pixels), juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY()).followedBy (imageToLocal));
}

void drawImageWherePainted (juce::Graphics& g, const juce::Component& component, const juce::Image& image, float scale, juce::Point<int> origin)
{
    if (! image.isValid())
        return;

    const auto toComponent = juce::AffineTransform::scale (1.0f / scale).translated ((float) origin.x, (float) origin.y);
    // In pieces only where each piece is a plain copy of its pixels: the image
    // at the window's own pixel scale, on whole pixels.
    const auto windowScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! paintsOnWholePixels (component, g) || std::abs (scale - windowScale) > 1.0e-4f)
    {
        g.drawImageTransformed (image, toComponent);
        return;
    }

    const auto imageBounds = image.getBounds();
    const auto covered = (imageBounds.toFloat() / scale).getSmallestIntegerContainer() + origin;
    // At scale 2 with origin x = 10, a run starting at x = 30 takes pixels from 40 on. An image
    // 101 pixels wide covers 51 units, and drawImagePart trims the resulting 102 pixels back to
    // 101.
    forEachPaintedRun (g, covered, imageCell, [&] (juce::Rectangle<int> run)
                       { drawImagePart (g, image, ((run - origin).toFloat() * scale).getSmallestIntegerContainer(), toComponent); });
}

//==============================================================================
void PaintedRunsCachedImage::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto compBounds = owner.getLocalBounds();
    const auto imageBounds = compBounds * scale;

    if (image.isNull() || image.getBounds() != imageBounds)
    {
        image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB,
                             juce::jmax (1, imageBounds.getWidth()),
                             juce::jmax (1, imageBounds.getHeight()),
                             ! owner.isOpaque());
        validArea.clear();
    }

    if (! validArea.containsRectangle (compBounds))
    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext();
        context.addTransform (juce::AffineTransform::scale (scale));
        for (auto& valid : validArea)
            context.excludeClipRectangle (valid);

        if (! owner.isOpaque())
        {
            // Old pixels in the invalid parts are replaced with transparency; painting a
            // translucent component over them would let them show through.
            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (compBounds, true);
            context.setFill (juce::Colours::black);
        }
        // The component's alpha is ignored here because the copy to the window applies it below;
        // doing both would fade it twice.
        owner.paintEntireComponent (imageGraphics, true);
    }
    validArea = compBounds;

    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    const auto sx = (float) compBounds.getWidth() / (float) image.getWidth();
    const auto sy = (float) compBounds.getHeight() / (float) image.getHeight();
    if (juce::approximatelyEqual (sx, sy) && juce::approximatelyEqual (1.0f / sx, std::round (1.0f / sx)))
        drawImageWherePainted (g, owner, image, std::round (1.0f / sx));
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (sx, sy), false);
}

bool PaintedRunsCachedImage::invalidateAll()
{
    validArea.clear();
    // True lets JUCE carry the repaint on to the window.
    return true;
}

bool PaintedRunsCachedImage::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void PaintedRunsCachedImage::releaseResources()
{
    // validArea can stay as it is: the next paint finds a null image, makes a new one and clears
    // the area.
    image = juce::Image();
}

void PaintedRunsCachedImage::attachTo (juce::Component& component)
{
    component.setCachedComponentImage (new PaintedRunsCachedImage (component));
}
} // namespace orvan::ui
