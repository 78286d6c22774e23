#pragma once

#include "art_store/ArtSet.h"

#include <array>
#include <functional>
#include <thread>
#include <vector>

namespace tarvel::family::art
{
/** A blank software image of a format, cleared to zero, at least 1 x 1. */
juce::Image makeArtImage (juce::Image::PixelFormat format, int width, int height);

/** The Lanczos-3 weights of one axis: taps per output sample, the first
    input canvas index of each, and the weights row by row. */
struct LanczosTable
{
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;

    void build (int outputOffset, int outputCount, double scale);
};

/**
    Scales a region of source into destination with a separable Lanczos-3
    filter on the stored (gamma-encoded, premultiplied) values. Destination
    pixel (u, v) is output canvas point dstOrigin + (u, v); output column X
    reads input position (X + 0.5) / scaleX - 0.5 of the canvas on which the
    source sits at srcOrigin. Writes the destination inside area only; area is
    clipped to the destination's canvas and written back. Large jobs are
    split over up to 8 threads, with the same result.
*/
void resampleLanczos (const juce::Image& source,
                      juce::Point<int> srcOrigin,
                      juce::Image& destination,
                      juce::Point<int> dstOrigin,
                      juce::Rectangle<int>& area,
                      double scaleX,
                      double scaleY);

/** Starts the resampler's extra threads; a test may stand in a starter that fails. */
extern std::function<std::thread (std::function<void()>)> startResampleThread;

/** A new ARGB image of the rectangle, edge pixels repeated outside the source. */
juce::Image cropToArgb (const juce::Image& source, juce::Rectangle<int> area);

/** The steps k in [0, count) for which a + k lies in [0, sizeA) and b + k in
    [0, sizeB): where a run of count pixels from a in one image and from b in
    another lands inside both. Empty when nowhere. */
juce::Range<int> overlap (int count, int a, int sizeA, int b, int sizeB) noexcept;

/** Adds a grey light mask, tinted by the appearance, to an ARGB destination in linear light. */
void addLight (const std::array<float, 256>& srgbToLinear,
               const std::array<std::uint8_t, 16384>& linearToSrgb,
               const juce::Image& light,
               juce::Point<int> lightOrigin,
               juce::Image& destination,
               juce::Point<int> destinationOrigin,
               int width,
               int height,
               const KnobAppearance& appearance);
} // namespace tarvel::family::art
