#pragma once

#include <juce_core/juce_core.h>

namespace velmora::editor
{
/** The window's design size; every fixed length is drawn for it. */
constexpr int designWidth = 1120;
constexpr int designHeight = 800;

/** The one scale of the whole window: how much it is larger or smaller than
    designed, by its tighter side, kept to 0.72..1.35. */
inline float uiScaleFor (int width, int height) noexcept
{
    const auto s = juce::jmin ((float) height / (float) designHeight, (float) width / (float) designWidth);
    return juce::jlimit (0.72f, 1.35f, s);
}

/** A design length at scale s, rounded to the nearest pixel, ties to even. */
inline int scaled (float designLength, float s) noexcept
{
    return juce::roundToInt (designLength * s);
}

/** The scale knobs are given: s rounded to two decimals. */
inline float knobScaleFor (float s) noexcept
{
    return (float) juce::roundToInt (s * 100.0f) / 100.0f;
}
} // namespace velmora::editor
