#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test
{
/** Input and window management on the test display, through plain Xlib and
    the XTest extension, from display connections of their own: what reaches
    the app takes the road a person's keyboard does (the window system's
    focus, then the app's own). */

/** Types ASCII text on the display's keyboard, holding Shift where a
    character needs it. False without a display, XTest or a key for a character. */
bool typeOnDisplay (const std::string& text);

/** Presses and releases one key, named as X names its key symbols ("Return",
    "Escape"). False without a display, XTest or such a key. */
bool pressKeyOnDisplay (const char* keySymbolName);

/** Moves the display's pointer to a point of the screen and clicks the left
    button there. False without a display or XTest. */
bool clickOnDisplay (int screenX, int screenY);

/** What the display shows in a rectangle of the screen, as 0xRRGGBB values
    row by row: what a person sees, windows, menus and leftovers alike. Empty
    without a display or outside the screen. */
std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height);

/** Turns the wheel of the display's pointer by one notch, up or down. False
    without a display or XTest. */
bool turnWheelOnDisplay (bool up);

/** Unmaps a window (as hiding it does) or maps it again, from a display
    connection of its own. False without a display. */
bool setWindowMappedOnDisplay (void* nativeWindowHandle, bool mapped);

/** True while a window manager manages the display's screen (someone owns
    the root window's substructure redirection). */
bool isWindowManagerRunning();

/** True once a window manager has taken a window in and shows it: its
    WM_STATE property, which only the manager sets, says NormalState. A
    request to minimise a window the manager has not taken in yet can be
    lost, or leave the window minimised for good. False without a display. */
bool isShownByWindowManager (void* nativeWindowHandle);
} // namespace velmora::test
