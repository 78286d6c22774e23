// Plain Xlib, kept apart because its macros clash with names in JUCE.

#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::test
{
// Copies a part of the default screen into an RGB image, over an X connection of its own. The
// image is null without a display, for an empty area, for one not wholly on the screen, or when
// the grab fails.
juce::Image grabScreenArea (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    juce::Image result;
    const auto screen = DefaultScreen (display);
    const juce::Rectangle<int> screenArea (DisplayWidth (display, screen), DisplayHeight (display, screen));

    // XGetImage on a root window raises an X error for an area beyond the screen, and Xlib's
    // default handler would end the process.
    if (! area.isEmpty() && screenArea.contains (area))
    {
        if (auto* grabbed = XGetImage (display, RootWindow (display, screen), area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
        {
            const auto* visual = DefaultVisual (display, screen);
            // Moves a colour's bits down to the bottom and scales them to 0-255. With mask 0xF800
            // the shift is 11 and the mask becomes 31, so a field of 16 gives 16 * 255 / 31 = 131.
            // An empty mask gives 0.
            const auto channel = [] (unsigned long pixel, unsigned long mask)
            {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0)
                {
                    mask >>= 1;
                    ++shift;
                }
                return (juce::uint8) (((pixel >> shift) & mask) * 255 / (mask == 0 ? 1 : mask));
            };

            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto pixel = XGetPixel (grabbed, x, y);
                    result.setPixelAt (x, y, juce::Colour (channel (pixel, visual->red_mask), channel (pixel, visual->green_mask), channel (pixel, visual->blue_mask)));
                }
            // The pixels have been copied by now, so the result does not depend on the X image.
            XDestroyImage (grabbed);
        }
    }

    XCloseDisplay (display);
    return result;
}
} // namespace velmora::test
