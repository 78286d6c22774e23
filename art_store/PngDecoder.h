#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tarvel::family::art
{
/** True when the bytes start with the PNG signature. */
bool looksLikePng (const void* data, size_t size) noexcept;

/** Decodes PNG bytes into a software image (ARGB when the picture has alpha,
    else RGB), or a null image. Damaged or cut-off data, a side above 16384
    pixels, a picture whose pixels would take more than maxImageBytes, or one
    larger than its bytes could hold gives a null image, the sizes checked
    before any pixel memory is taken: the error never leaves the decoder. */
juce::Image decodePng (const void* data, size_t size, std::int64_t maxImageBytes);
} // namespace tarvel::family::art
