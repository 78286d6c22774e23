// The X11 side is kept in this one file: JUCE's window-system declarations
// come with Xlib's macros, which clash with names elsewhere.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui_kit/WindowSystemEvents.h"

#if JUCE_LINUX || JUCE_BSD
#include <poll.h>
#endif

namespace orvan::ui
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
juce::X11Symbols* getXlib()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr && system->isX11Available() ? juce::X11Symbols::getInstance() : nullptr;
}
::Display* getJuceDisplay()
{
    return getXlib() != nullptr ? juce::XWindowSystem::getInstance()->getDisplay() : nullptr;
}
} // namespace

bool waitForWindowEvents (int timeoutMs)
{
    auto* display = getJuceDisplay();
    if (display == nullptr)
        return false;

    auto* xlib = juce::X11Symbols::getInstance();
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (xlib->xEventsQueued (display, QueuedAlready) > 0)
            return true;
    }

    pollfd descriptor { xlib->xConnectionNumber (display), POLLIN, 0 };
    return poll (&descriptor, 1, juce::jmax (0, timeoutMs)) > 0;
}

namespace
{
/** A display connection of its own that sends the wake-up messages. Sent on
    the window's own connection, a message that came back quickly could be
    read into the queue by that very send (flushing reads what has arrived),
    and then nothing new would be on the connection to wake the loop. Sent
    from here, it arrives on the window's connection, which nothing reads
    before the loop does. Closed with the window system, before it goes. */
class WakeSender : private juce::DeletedAtShutdown
{
public:
    static ::Display* getDisplay()
    {
        if (instance == nullptr)
            instance = new WakeSender();
        return instance->display;
    }

private:
    WakeSender()
    {
        if (auto* xlib = getXlib())
            display = xlib->xOpenDisplay (nullptr);
    }

    ~WakeSender() override
    {
        if (display != nullptr)
            if (auto* xlib = getXlib())
                xlib->xCloseDisplay (display);
        instance = nullptr;
    }

    ::Display* display = nullptr;
    static inline WakeSender* instance = nullptr;

    JUCE_DECLARE_NON_COPYABLE (WakeSender)
};
} // namespace

void deliverQueuedWindowEvents (juce::ComponentPeer* peer)
{
    auto* display = getJuceDisplay();
    if (display == nullptr || peer == nullptr || peer->getNativeHandle() == nullptr)
        return;

    auto* xlib = juce::X11Symbols::getInstance();
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (xlib->xEventsQueued (display, QueuedAlready) <= 0)
            return;
    }

    auto* sender = WakeSender::getDisplay();
    if (sender == nullptr)
        return;

    static const auto wake = xlib->xInternAtom (sender, "ORVAN_QUEUED_EVENTS", False);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    event.xclient.message_type = wake;
    event.xclient.format = 32;
    xlib->xSendEvent (sender, event.xclient.window, False, NoEventMask, &event);
    xlib->xFlush (sender);

    // On the window's connection, the message makes the loop's next pass read everything.
    pollfd descriptor { xlib->xConnectionNumber (display), POLLIN, 0 };
    poll (&descriptor, 1, 2);
}

//==============================================================================
class WindowVisibilityWatch::Link
{
public:
    Link (::Window w, std::function<void()> changed)
        : window (w), onChange (std::move (changed))
    {
        auto* xlib = getXlib();
        if (xlib == nullptr)
            return;

        display = xlib->xOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        // On screen until told otherwise: a window being shown may not be
        // mapped yet, and a frame too many costs less than one too few.
        xlib->xSelectInput (display, window, StructureNotifyMask | VisibilityChangeMask);
        xlib->xFlush (display);

        fd = xlib->xConnectionNumber (display);
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int)
                                                  { readEvents(); });
    }

    ~Link()
    {
        if (display == nullptr)
            return;

        juce::LinuxEventLoop::unregisterFdCallback (fd);
        if (auto* xlib = getXlib())
            xlib->xCloseDisplay (display);
    }

    bool isOnScreen() const noexcept { return mapped && ! covered; }

private:
    void readEvents()
    {
        auto* xlib = getXlib();
        if (xlib == nullptr || display == nullptr)
            return;

        const auto before = isOnScreen();
        while (xlib->xPending (display) > 0)
        {
            XEvent event {};
            xlib->xNextEvent (display, &event);
            if (event.xany.window != window)
                continue;

            if (event.type == MapNotify)
                mapped = true;
            else if (event.type == UnmapNotify)
                mapped = false;
            else if (event.type == VisibilityNotify)
                covered = event.xvisibility.state == VisibilityFullyObscured;
            else if (event.type == DestroyNotify)
                mapped = false;
        }

        if (before != isOnScreen() && onChange)
            onChange();
    }

    ::Window window;
    ::Display* display = nullptr;
    int fd = -1;
    bool mapped = true, covered = false;
    std::function<void()> onChange;
};

#else
void deliverQueuedWindowEvents (juce::ComponentPeer*)
{
}
bool waitForWindowEvents (int) { return false; }

class WindowVisibilityWatch::Link
{
public:
    Link (void*, std::function<void()>) {}
    bool isOnScreen() const noexcept { return true; }
};
#endif

//==============================================================================
WindowVisibilityWatch::WindowVisibilityWatch() = default;
WindowVisibilityWatch::~WindowVisibilityWatch() = default;

void WindowVisibilityWatch::follow (juce::ComponentPeer* peer)
{
    auto* window = peer != nullptr ? peer->getNativeHandle() : nullptr;
    if (peer == followed && window == followedWindow)
        return;

    link.reset();
    followed = peer;
    followedWindow = window;

    if (window != nullptr)
    {
#if JUCE_LINUX || JUCE_BSD
        link = std::make_unique<Link> ((::Window) (juce::pointer_sized_uint) window, [this]
                                       {
                                           if (onChange)
                                               onChange(); });
#endif
    }
}

bool WindowVisibilityWatch::isFollowing (const juce::ComponentPeer* peer) const noexcept
{
    return link != nullptr && peer != nullptr && peer == followed;
}

bool WindowVisibilityWatch::isOnScreen() const noexcept
{
    return link == nullptr || link->isOnScreen();
}
} // namespace orvan::ui
