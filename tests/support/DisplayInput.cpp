// Plain Xlib, kept apart because its macros clash with names in JUCE.

#include "DisplayInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace velmora::test
{
namespace
{
// Ties each connection to its scope, so every early return below still closes it; the deleter is
// not run for a null pointer.
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

// A missing display and a missing XTest extension both come back as null, so callers need a single
// check before sending input.
DisplayConnection openWithXTest()
{
    DisplayConnection display (XOpenDisplay (nullptr));
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (display != nullptr && ! XTestQueryExtension (display.get(), &eventBase, &errorBase, &major, &minor))
        display.reset();
    return display;
}

// Needs an open connection. The key's unshifted symbol decides about Shift: on a US layout 'a'
// equals it and goes out alone, while 'A' shares the key but differs, so Shift is wrapped around
// it.
bool pressKeySymbol (Display* display, KeySym symbol)
{
    const auto code = XKeysymToKeycode (display, symbol);
    // Zero means the current keyboard mapping has no key for the symbol; nothing has been sent
    // yet.
    if (code == 0)
        return false;

    // A symbol on the key's second level needs Shift.
    const auto shifted = XkbKeycodeToKeysym (display, code, 0, 0) != symbol;
    const auto shift = XKeysymToKeycode (display, XK_Shift_L);
    if (shifted && shift != 0)
        XTestFakeKeyEvent (display, shift, True, CurrentTime);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    if (shifted && shift != 0)
        XTestFakeKeyEvent (display, shift, False, CurrentTime);
    // Waits until the server has processed the events, which could otherwise still sit in Xlib's
    // output buffer.
    XSync (display, False);
    return true;
}

// Lives at namespace scope because an Xlib error handler receives no user data through which to
// return a result.
bool sawAccessError = false;

// Returning lets the program go on after the error, where Xlib's default handler would exit. Xlib
// ignores the returned value.
int noteAccessError (Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        sawAccessError = true;
    return 0;
}
} // namespace

// Characters go out one at a time, so a failure midway leaves the earlier ones typed. Bytes
// outside ASCII fail the range check whether char is signed (negative) or unsigned (above 0x7e).
bool typeOnDisplay (const std::string& text)
{
    auto display = openWithXTest();
    if (display == nullptr)
        return false;

    for (const auto c : text)
    {
        // Printable ASCII characters are their own key symbols.
        if (c < 0x20 || c > 0x7e || ! pressKeySymbol (display.get(), (KeySym) c))
            return false;
    }

    return true;
}

bool turnWheelOnDisplay (bool up)
{
    auto display = openWithXTest();
    if (display == nullptr)
        return false;

    // X reports a notch as a click of button 4 (up) or 5 (down).
    const auto button = up ? 4u : 5u;
    XTestFakeButtonEvent (display.get(), button, True, CurrentTime);
    XTestFakeButtonEvent (display.get(), button, False, CurrentTime);
    XSync (display.get(), False);
    return true;
}

// True means the server processed the request, not that the window has changed state: a window
// manager may intercept a map request and act later.
bool setWindowMappedOnDisplay (void* nativeWindowHandle, bool mapped)
{
    DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
        return false;

    const auto window = (Window) nativeWindowHandle;
    if (mapped)
        XMapWindow (display.get(), window);
    else
        XUnmapWindow (display.get(), window);
    XSync (display.get(), False);
    return true;
}

bool isShownByWindowManager (void* nativeWindowHandle)
{
    DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
        return false;

    const auto state = XInternAtom (display.get(), "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    // A window without the property still reads as Success but with type None, hence the type
    // check. Format 32 items arrive as unsigned longs even where those are 64 bits wide, and the
    // state is the first; items must be checked before data is dereferenced.
    const auto read = XGetWindowProperty (display.get(), (Window) nativeWindowHandle, state, 0, 2, False, state, &type, &format, &items, &remaining, &data);
    const auto normal = read == Success && type == state && format == 32 && items > 0
                        && *reinterpret_cast<const unsigned long*> (data) == NormalState;
    if (data != nullptr)
        XFree (data);
    return normal;
}

bool pressKeyOnDisplay (const char* keySymbolName)
{
    auto display = openWithXTest();
    const auto symbol = XStringToKeysym (keySymbolName);
    return display != nullptr && symbol != NoSymbol && pressKeySymbol (display.get(), symbol);
}

bool clickOnDisplay (int screenX, int screenY)
{
    auto display = openWithXTest();
    if (display == nullptr)
        return false;

    // The pointer must move first, since the button events carry no position; -1 means the screen
    // the pointer is on.
    XTestFakeMotionEvent (display.get(), -1, screenX, screenY, CurrentTime);
    XTestFakeButtonEvent (display.get(), Button1, True, CurrentTime);
    XTestFakeButtonEvent (display.get(), Button1, False, CurrentTime);
    XSync (display.get(), False);
    return true;
}

// The pixel at (column, row) lands at index row * width + column: with width 4, column 1 of row 2
// is element 9.
std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr || width <= 0 || height <= 0)
        return pixels;

    XSync (display.get(), False);
    auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    pixels.reserve ((size_t) width * (size_t) height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back ((std::uint32_t) (XGetPixel (image, column, row) & 0xffffff));

    // Frees the pixel data along with the image structure.
    XDestroyImage (image);
    return pixels;
}

bool isWindowManagerRunning()
{
    DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
        return false;

    // Only one client may redirect the root's substructure: a window
    // manager does. The selection dies with this connection.
    sawAccessError = false;
    // The handler is process-wide, so the previous one is put back. The sync must come before
    // that, because a refused XSelectInput is reported only once the server has handled the
    // request.
    const auto previous = XSetErrorHandler (noteAccessError);
    XSelectInput (display.get(), DefaultRootWindow (display.get()), SubstructureRedirectMask);
    XSync (display.get(), False);
    XSetErrorHandler (previous);
    return sawAccessError;
}
} // namespace velmora::test
