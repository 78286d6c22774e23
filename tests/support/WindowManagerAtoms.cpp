// Plain Xlib, kept apart because its macros clash with names in JUCE.

#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

namespace velmora::test
{
void createWindowManagerAtoms()
{
    // The connection stays open, so the server cannot reset and forget the
    // atoms before JUCE connects.
    static auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    XInternAtom (display, "WM_CHANGE_STATE", False);
    XInternAtom (display, "WM_STATE", False);
    XSync (display, False);
}
} // namespace velmora::test
