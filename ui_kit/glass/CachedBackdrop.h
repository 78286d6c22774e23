#pragma once

#include "ui_kit/glass/GlassPainters.h"

#include <array>
#include <functional>

namespace orvan::glass
{
/** A glass backdrop painted into images once and drawn from them every frame.
    Layer 1 holds the current colour; layer 0 the outgoing colour while the
    owner crossfades between them. The owner sets the size, colours, style and
    crossfade fields, calls refresh when they change, and draws the images. */
struct CachedBackdrop
{
    /** Called after the backdrop and before vignette and grain, with the layer's bounds. */
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> customPainter;
    GlassBackdropStyle style;
    juce::Colour baseColour; ///< opaque fill under everything when hasBaseColour
    bool hasBaseColour = false;
    bool fullIntensity = false; ///< paints the backdrop at intensity 1 rather than 0
    std::array<juce::Colour, 2> layerColours; ///< outgoing (0) and current (1) colour
    std::array<juce::Image, 2> layers;
    int width = 0, height = 0;
    float crossfadeDuration = 0.0f, crossfadeElapsed = 0.0f;

    /** Sets an opaque base fill (the layers become RGB) and re-renders. */
    void setBaseColour (juce::Colour colour);

    /** True while the outgoing layer is still needed. */
    bool isCrossfading() const noexcept { return crossfadeDuration > 0.0f && crossfadeElapsed < crossfadeDuration; }

    /** Re-renders layer 1, and layer 0 while a crossfade runs. */
    void refresh();

    /** Paints one layer in a colour, reusing its image when size and format still fit. */
    void renderLayer (juce::Image& layer, juce::Colour base);
};
} // namespace orvan::glass
