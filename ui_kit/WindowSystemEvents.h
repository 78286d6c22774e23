#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvan::ui
{
/**
    Makes the message loop read the window events that the display connection
    has already taken in ahead of their turn.

    Every request that waits for an answer (where the pointer is, a window's
    state, a finished paint) reads whatever else the connection has waiting,
    input included, into its own queue. The loop only looks at the connection
    when something new arrives on it, so a wheel notch taken in that way would
    wait for the next event of any kind: with the window busy painting, for
    seconds. Called after such requests, this sends the window a message of no
    meaning from a display connection of its own and waits (2 ms at most) for
    it to arrive, so the loop's next pass reads the whole queue. Nothing
    happens when the queue is empty or there is no display.
*/
void deliverQueuedWindowEvents (juce::ComponentPeer* peer);

/** Waits at most timeoutMs until the display connection has events to read,
    queued or on its way in; true when it has. False at once without a display. */
bool waitForWindowEvents (int timeoutMs);

/**
    Follows whether a window is on screen as the window system tells it:
    unmapped (hidden or minimised) or fully covered means not on screen. It
    listens on a display connection of its own, so knowing costs no request
    on the window's connection and no request per frame. Where the platform
    tells nothing, the window counts as on screen. Message thread only.
*/
class WindowVisibilityWatch
{
public:
    WindowVisibilityWatch();
    ~WindowVisibilityWatch();

    /** Follows the window of a peer (null: none); a peer already followed is kept. */
    void follow (juce::ComponentPeer* peer);

    /** True while following the window of this peer. */
    bool isFollowing (const juce::ComponentPeer* peer) const noexcept;

    /** False once the window system said the window is unmapped or fully covered. */
    bool isOnScreen() const noexcept;

    /** Called on the message thread when isOnScreen changes. */
    std::function<void()> onChange;

    class Link;

private:
    std::unique_ptr<Link> link;
    const juce::ComponentPeer* followed = nullptr;
    void* followedWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE (WindowVisibilityWatch)
};
} // namespace orvan::ui
