// Plain Xlib, kept apart from everything else because its macros (None, Bool,
// Status, ...) clash with names in JUCE and GoogleTest.

#include "app/TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

namespace velmora::test
{
namespace
{
// Asks for at most one CARDINAL item. A window without the property gives Success with format 0
// and a count of 0, so it counts as not belonging.
bool windowBelongsTo (Display* display, Window window, Atom pidAtom, pid_t process)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    const auto status = XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data);
    // Xlib hands format-32 items over as unsigned long, 8 bytes each on 64-bit Linux, so the value
    // is read at that width and then narrowed. Format and count are tested first, because the cast
    // needs a real item behind the pointer.
    const bool belongs = status == Success && data != nullptr && format == 32 && count == 1
                         && static_cast<pid_t> (*reinterpret_cast<unsigned long*> (data)) == process;

    if (data != nullptr)
        XFree (data);

    return belongs;
}

// Calls the visitor for each top-level window of the process; returns how many there were.
int forEachTopLevelWindowOf (pid_t process, const std::function<void (Display*, Window)>& visit)
{
    // The null name makes Xlib take the display from the environment. Each search has a connection
    // of its own and closes it before returning, so a visitor must not keep the Display pointer.
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return 0;

    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    int found = 0;

    // Zero means the query failed, and then nothing counts as found. The search covers direct
    // children of the root window and goes no deeper.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &numChildren) != 0)
    {
        for (unsigned int i = 0; i < numChildren; ++i)
        {
            if (windowBelongsTo (display, children[i], pidAtom, process))
            {
                ++found;
                visit (display, children[i]);
            }
        }

        if (children != nullptr)
            XFree (children);
    }

    XCloseDisplay (display);
    return found;
}
} // namespace

CloseRequestAtoms::CloseRequestAtoms()
{
    if (auto* connection = XOpenDisplay (nullptr))
    {
        // False for the last argument creates the atom when it does not exist yet, which is the
        // point of these two calls.
        XInternAtom (connection, "WM_PROTOCOLS", False);
        XInternAtom (connection, "WM_DELETE_WINDOW", False);
        XSync (connection, False);
        display = connection;
    }
}

CloseRequestAtoms::~CloseRequestAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool hasTopLevelWindowOf (pid_t process)
{
    return forEachTopLevelWindowOf (process, [] (Display*, Window) {}) > 0;
}

std::vector<std::pair<int, int>> topLevelWindowSizesOf (pid_t process)
{
    std::vector<std::pair<int, int>> sizes;
    forEachTopLevelWindowOf (process, [&sizes] (Display* display, Window window)
                             {
                                 XWindowAttributes attributes {};
                                 // A window whose attributes can't be read is left out, so the
                                 // list can be shorter than the number of windows found.
                                 if (XGetWindowAttributes (display, window, &attributes) != 0)
                                     sizes.emplace_back (attributes.width, attributes.height); });
    return sizes;
}

// True says that windows were found and sent the request, not that they have closed.
bool askTopLevelWindowsOfToClose (pid_t process)
{
    return forEachTopLevelWindowOf (process, [] (Display* display, Window window)
                                    {
                                        XEvent event {};
                                        event.xclient.type = ClientMessage;
                                        event.xclient.window = window;
                                        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
                                        event.xclient.format = 32;
                                        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
                                        event.xclient.data.l[1] = CurrentTime;
                                        // With an empty event mask the server delivers the event
                                        // to the client that created the window, whatever events
                                        // that client selected.
                                        XSendEvent (display, window, False, NoEventMask, &event);
                                        XFlush (display); })
           > 0;
}
} // namespace velmora::test
