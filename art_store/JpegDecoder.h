#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace tarvel::family::art
{
/** True when the bytes start as a JPEG does (a start-of-image marker). */
bool looksLikeJpeg (const void* data, size_t size) noexcept;

/** Decodes baseline or progressive JPEG bytes (grey, YCbCr or RGB) into a
    software RGB image, or a null image. Damaged or cut-off data (anything the
    decoder even warns about), a picture whose pixels would take more than
    maxImageBytes, or one of another colour space gives a null image: the
    error never leaves the decoder. */
juce::Image decodeJpeg (const void* data, size_t size, std::int64_t maxImageBytes);
} // namespace tarvel::family::art
