/*
 * Renders each layer in a fixed order: optional opaque fill, glass backdrop, custom painter,
 * vignette, grain. A refresh repaints the current layer and, only during a crossfade, the outgoing
 * one, so the crossfade fields must be set before it is called. Without a positive size nothing is
 * rendered and the old images stay.
 */
#include "ui_kit/glass/CachedBackdrop.h"

namespace orvan::glass
{
void CachedBackdrop::setBaseColour (juce::Colour colour)
{
    baseColour = colour.withAlpha ((juce::uint8) 0xff);
    hasBaseColour = true;
    refresh();
}

void CachedBackdrop::refresh()
{
    if (width <= 0 || height <= 0)
        return;

    renderLayer (layers[1], layerColours[1]);

    if (isCrossfading())
        renderLayer (layers[0], layerColours[0]);
}

void CachedBackdrop::renderLayer (juce::Image& layer, juce::Colour base)
{
    if (width <= 0 || height <= 0)
        return;

    const auto format = hasBaseColour ? juce::Image::RGB : juce::Image::ARGB;
    const auto transparent = format == juce::Image::ARGB;

    if (layer.isValid() && layer.getWidth() == width && layer.getHeight() == height && layer.getFormat() == format)
    {
        // A reused transparent image still holds its last painting, which would show through the
        // new one; an RGB layer is covered by the opaque fill instead.
        if (transparent)
            layer.clear (layer.getBounds());
    }
    else
    {
        layer = juce::Image (format, width, height, transparent, juce::NativeImageType());
    }

    if (! layer.isValid())
        return;

    const juce::Rectangle<int> bounds (0, 0, width, height);
    juce::Graphics g (layer);

    if (hasBaseColour)
    {
        g.setColour (baseColour);
        g.fillRect (bounds);
    }

    // Vignette and grain go on top of whatever the custom painter adds.
    auto backdropStyle = style;
    // Zeroed in a copy, since both are drawn from the unchanged style after the custom painter.
    backdropStyle.vignette = 0.0f;
    backdropStyle.grain = 0.0f;
    paintGlassBackdrop (g, bounds.toFloat(), base, backdropStyle, fullIntensity ? 1.0f : 0.0f);

    if (customPainter)
        customPainter (g, bounds);

    drawVignette (g, bounds.toFloat(), style.vignette);
    drawGrain (g, bounds.toFloat(), style.grain);
}
} // namespace orvan::glass
