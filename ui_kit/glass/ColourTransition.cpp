/*
 * Keeps a start and an end colour as HSB and alpha, and blends them by eased elapsed time. Once
 * time runs out, or when the duration is not positive, the exact target is returned without a trip
 * through HSB.
 */
#include "ui_kit/glass/ColourTransition.h"

#include "ui_kit/glass/GlassPainters.h"

#include <algorithm>

namespace orvan::glass
{
namespace
{
constexpr float greySaturation = 0.001f;
}

void ColourTransition::reset (juce::Colour colour)
{
    target = colour;
    colour.getHSB (fromHue, fromSaturation, fromBrightness);
    fromAlpha = colour.getFloatAlpha();
    toHue = fromHue;
    toSaturation = fromSaturation;
    toBrightness = fromBrightness;
    toAlpha = fromAlpha;
    hueDelta = 0.0f;
    duration = 0.0f;
    elapsed = 0.0f;
}

void ColourTransition::transitionTo (juce::Colour colour, float durationMs)
{
    // Read before any field changes, because the blend depends on them; a transition interrupted
    // midway thus continues from the colour on show.
    const auto current = getCurrentColour();
    current.getHSB (fromHue, fromSaturation, fromBrightness);
    fromAlpha = current.getFloatAlpha();

    target = colour;
    colour.getHSB (toHue, toSaturation, toBrightness);
    toAlpha = colour.getFloatAlpha();

    const auto toGrey = toSaturation < greySaturation;
    const auto fromGrey = fromSaturation < greySaturation;
    if (toGrey && ! fromGrey)
        toHue = fromHue;
    else if (fromGrey && ! toGrey)
        fromHue = toHue;

    // From hue 0.9 to 0.1 the difference is -0.8, which becomes +0.2: forwards through red rather
    // than back through most of the circle.
    hueDelta = toHue - fromHue;
    if (hueDelta > 0.5f)
        hueDelta -= 1.0f;
    else if (hueDelta < -0.5f)
        hueDelta += 1.0f;

    duration = durationMs;
    elapsed = 0.0f;
}

void ColourTransition::advance (float frameIntervalMs)
{
    elapsed = std::min (duration, elapsed + std::max (0.0f, frameIntervalMs));
}

juce::Colour ColourTransition::getCurrentColour() const
{
    if (! isRunning())
        return target;

    const auto p = easeOut (elapsed / duration);
    // The shorter way may cross the end of the circle: 0.9 + 0.2 * 0.75 = 1.05, wrapped to 0.05.
    auto hue = fromHue + hueDelta * p;
    if (hue < 0.0f)
        hue += 1.0f;
    else if (hue >= 1.0f)
        hue -= 1.0f;

    return juce::Colour (hue,
                         fromSaturation + (toSaturation - fromSaturation) * p,
                         fromBrightness + (toBrightness - fromBrightness) * p,
                         fromAlpha + (toAlpha - fromAlpha) * p);
}
} // namespace orvan::glass
