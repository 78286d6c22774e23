#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarvel::family::art
{
/** True when the bytes start with the PNG signature. */
bool looksLikePng (const void* data, size_t size) noexcept;

/** Decodes PNG bytes into a software image (ARGB when the picture has alpha,
    else RGB), or a null image. Damaged or cut-off data, or a side above
    16384 pixels, gives a null image: the error never leaves the decoder. */
juce::Image decodePng (const void* data, size_t size);
} // namespace tarvel::family::art
