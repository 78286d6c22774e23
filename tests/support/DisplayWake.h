#pragma once

namespace velmora::test
{
/** Sends a harmless message to a window from a display connection of its own.

    JUCE reads the display's events only when its connection has something
    new to read; events that Xlib already queued (a focus-in that came with
    a reply, say) wait until then. A message of our own makes them arrive now.
    False without a display. */
bool wakeWindowEvents (void* nativeWindowHandle);
} // namespace velmora::test
