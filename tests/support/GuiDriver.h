#pragma once

#include "support/DisplayWake.h"
#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velmora::test
{
/**
    Shows a component in a real window on the display and feeds it mouse,
    wheel and key input through the window's peer, so events take the same
    road as the window system's: hit-testing, click counting, focus, and the
    component's own handlers.

    The window takes the display's keyboard focus, which is shared by every
    test process of a run: name the tests that use this "RealFocus", so they
    run alone.
*/
class GuiDriver
{
public:
    /** Puts the content into a window of its size plus a margin and shows it. */
    explicit GuiDriver (juce::Component& content, int margin = 20)
        : window (std::make_unique<juce::Component> ("test window"))
    {
        window->setSize (content.getWidth() + 2 * margin, content.getHeight() + 2 * margin);
        window->addAndMakeVisible (content);
        content.setTopLeftPosition (margin, margin);
        window->setWantsKeyboardFocus (true);
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setTopLeftPosition (100, 100);
        window->setVisible (true);
        runMessageLoopUntil ([this]
                             { return window->isShowing() && window->getPeer() != nullptr; },
                             3000);

        // Take the display's focus and let its focus-in arrive now: left for
        // later it would move the focus from whatever a test focused to the window.
        window->toFront (true);
        // Menus close at once while the process is not the active one, so
        // wait for both the window's focus and the process's activation.
        runMessageLoopUntil ([this]
                             { return getPeer() != nullptr && getPeer()->isFocused() && juce::Process::isForegroundProcess(); },
                             3000);
        deliverPostedMessages();
        window->grabKeyboardFocus();
    }

    ~GuiDriver()
    {
        juce::ModifierKeys::currentModifiers = {};
        window->removeFromDesktop();
    }

    juce::Component& getWindow() noexcept { return *window; }
    juce::ComponentPeer* getPeer() const { return window->getPeer(); }

    /** Gives a component the keyboard focus; false when it could not take it. */
    bool focus (juce::Component& c)
    {
        for (int attempt = 0; attempt < 3 && ! c.hasKeyboardFocus (false); ++attempt)
        {
            c.grabKeyboardFocus();
            deliverPostedMessages();
        }

        return c.hasKeyboardFocus (false);
    }

    /** A point of a component, in window coordinates. */
    juce::Point<float> at (juce::Component& c, juce::Point<float> local) const
    {
        return window->getLocalPoint (&c, local);
    }

    /** Holds keyboard modifiers (Shift, Ctrl, Alt) for the events that follow. */
    void holdKeys (juce::ModifierKeys keys)
    {
        keyboard = keys.withoutMouseButtons();
        juce::ModifierKeys::currentModifiers = keyboard.withFlags (buttons.getRawFlags());
    }

    void move (juce::Point<float> p) { send (p, buttons); }
    void press (juce::Point<float> p, int button = juce::ModifierKeys::leftButtonModifier) { send (p, juce::ModifierKeys (button)); }
    void drag (juce::Point<float> p) { send (p, buttons); }
    void release (juce::Point<float> p)
    {
        send (p, juce::ModifierKeys());
        deliverPostedMessages();
    }

    /** Lets messages the input posted arrive (a text field's Return, Escape and
        focus change reach their handlers this way), as the app's loop would. */
    void deliverPostedMessages()
    {
        if (auto* peer = getPeer())
            wakeWindowEvents (peer->getNativeHandle());

        runMessageLoopFor (10);
    }

    void click (juce::Point<float> p, int button = juce::ModifierKeys::leftButtonModifier)
    {
        press (p, button);
        release (p);
    }

    /** A drag from one point to another in a number of moves. */
    void dragFromTo (juce::Point<float> from, juce::Point<float> to, int moves = 10)
    {
        press (from);
        for (int i = 1; i <= moves; ++i)
            drag (from + (to - from) * ((float) i / (float) moves));
        release (to);
    }

    /** One wheel event; notched wheels report about 0.14 per notch on Linux. */
    void wheel (juce::Point<float> p, float deltaY, bool smooth = false)
    {
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = smooth;
        details.isInertial = false;
        tick();
        getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, time, details);
    }

    /** A key press delivered as the window system does: to the focused component, then its parents. */
    bool key (int keyCode, juce::juce_wchar character = 0)
    {
        const auto used = getPeer()->handleKeyPress (juce::KeyPress (keyCode, keyboard, character));
        deliverPostedMessages();
        return used;
    }

    /** Types text into whatever holds the focus. */
    void type (const juce::String& text)
    {
        for (auto c : text)
            key ((int) c, c);
    }

    /** Advances the event clock without waiting, e.g. to keep two clicks apart. */
    void wait (int milliseconds) { time += milliseconds; }

private:
    void send (juce::Point<float> p, juce::ModifierKeys newButtons)
    {
        buttons = newButtons;
        juce::ModifierKeys::currentModifiers = keyboard.withFlags (buttons.getRawFlags());
        tick();
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                     p,
                                     juce::ModifierKeys::currentModifiers,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     time);
    }

    // Event times follow the real clock (timers elsewhere do), 16 ms apart at least.
    void tick() { time = std::max (time + 16, juce::Time::currentTimeMillis()); }

    std::unique_ptr<juce::Component> window;
    juce::ModifierKeys keyboard, buttons;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace velmora::test
