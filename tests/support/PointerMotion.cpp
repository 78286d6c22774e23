/*
 * Warps the X pointer over a connection of its own; XSync waits until the server has processed the
 * warp.
 */
#include "PointerMotion.h"

#include <X11/Xlib.h>

namespace velmora::test
{
bool movePointerTo (int screenX, int screenY)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    XWarpPointer (display, 0L, DefaultRootWindow (display), 0, 0, 0, 0, screenX, screenY);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace velmora::test
