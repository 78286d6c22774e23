#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velmora::test
{
/** What the display shows in an area of the screen (in physical pixels), read
    back from the root window as an opaque image; a null image without a
    display or when the area is not wholly on the screen. */
juce::Image grabScreenArea (juce::Rectangle<int> area);
} // namespace velmora::test
