#pragma once

#include "ui_kit/FeelSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace orvan::ui
{
/**
    Groups discrete edits of one parameter (wheel notches, arrow keys) into one
    host change gesture per burst: the first step begins the gesture, later
    steps only set values, and the gesture ends idleMs after the last step.

    Host callbacks and the start hook may call back into the owning control or
    destroy it (and this coalescer with it); the state lives behind a shared
    pointer that every call holds on to, so nothing runs on freed memory and
    values that arrive re-entrantly are dropped. Message thread only.
*/
class GestureCoalescer
{
public:
    static constexpr int idleMs = 400;
    static constexpr int tickMs = 60;

    GestureCoalescer();

    /** Ends an open gesture. */
    ~GestureCoalescer();

    /** Targets another parameter (may be null), ending the gesture on the old one. */
    void setParameter (juce::RangedAudioParameter* parameter);

    /** Called just before each gesture begins (for example to name an undo step). */
    void setOnGestureStart (std::function<void()> hook);

    /** Sets a plain value inside the burst's gesture, opening it if needed. */
    void setValue (float plainValue);

    /** Steps the parameter's current value by a number of steps on the feel's grid. */
    void stepBy (int steps, const FeelSettings& feel, bool fine);

    /** Keeps an open gesture from timing out, without changing the value. */
    void keepAlive();

    /** Ends the open gesture now. */
    void endGesture();

    /** True while a gesture is open. */
    bool isGestureOpen() const noexcept;

    class State;

private:
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (GestureCoalescer)
};
} // namespace orvan::ui
