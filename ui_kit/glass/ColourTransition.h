#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvan::glass
{
/** One animated colour, crossfaded in HSB along the shorter way round the hue
    circle and eased with easeOut. The owner advances it once per frame. */
struct ColourTransition
{
    juce::Colour target { 0x00000000 };
    float fromHue = 0.0f, fromSaturation = 0.0f, fromBrightness = 0.0f, fromAlpha = 1.0f;
    float toHue = 0.0f, toSaturation = 0.0f, toBrightness = 0.0f, toAlpha = 1.0f;
    float hueDelta = 0.0f; ///< signed hue distance to travel, -0.5..0.5
    float duration = 0.0f; ///< milliseconds
    float elapsed = 0.0f; ///< milliseconds

    /** Jumps to a colour with nothing running. */
    void reset (juce::Colour colour);

    /** Starts a transition from the colour shown now to a new one. A grey end
        keeps the other end's hue, so greys never sweep through the hues. */
    void transitionTo (juce::Colour colour, float durationMs);

    /** Moves time on by one frame interval (negative intervals count as 0). */
    void advance (float frameIntervalMs);

    /** True while the transition has time left to run. */
    bool isRunning() const noexcept { return duration > 0.0f && elapsed < duration; }

    /** The colour to show now: the eased blend while running, else the target. */
    juce::Colour getCurrentColour() const;
};
} // namespace orvan::glass
