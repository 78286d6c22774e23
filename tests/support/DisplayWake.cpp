// Plain Xlib, kept apart because its macros clash with names in JUCE.

#include "DisplayWake.h"

#include <X11/Xlib.h>

namespace velmora::test
{
bool wakeWindowEvents (void* nativeWindowHandle)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto window = (Window) nativeWindowHandle;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "VELMORA_TEST_WAKE", False);
    event.xclient.format = 32;
    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace velmora::test
