/*
 * Turns a run of separate value writes into one host change gesture. GestureCoalescer forwards its
 * calls to a shared State and holds a local shared pointer while the host or hook may run, so the
 * State outlives an owner destroyed midway. A write runs the start hook, opens the gesture if none
 * is open, stamps the time and sends the value; a timer ends the gesture once writes stop. An end
 * asked for during a hook or host call is only recorded, for flushPendingEnd to carry out once no
 * call is in progress.
 */
#include "ui_kit/GestureCoalescer.h"

#include "ui_kit/ControlFeel.h"

#include <cmath>

namespace orvan::ui
{
class GestureCoalescer::State : public juce::Timer,
                                public std::enable_shared_from_this<State>
{
public:
    ~State() override { stopTimer(); }

    juce::RangedAudioParameter* parameter = nullptr;
    // The parameter whose gesture is open. It can differ from parameter while setParameter moves
    // the target, so the end goes to the one that was begun.
    juce::RangedAudioParameter* gestureParameter = nullptr;
    std::function<void()> onGestureStart;
    int depth = 0;
    bool enabled = true;
    bool active = false;
    bool endRequested = false;
    // Goes up on each endGesture, so setValue can tell that the hook ended a gesture even after
    // endRequested was cleared again.
    juce::int64 generation = 0;
    int lastActivityMs = 0;

    /** Counts a hook or host call in progress for as long as it lives. */
    struct Call
    {
        explicit Call (State& s)
            : state (s) { ++state.depth; }
        ~Call() { --state.depth; }
        State& state;
    };

    static int now() noexcept { return (int) juce::Time::getMillisecondCounter(); }

    void touch()
    {
        lastActivityMs = now();

        if (! isTimerRunning())
            startTimer (tickMs);
    }

    void setValue (float plainValue)
    {
        auto* target = parameter;

        if (target == nullptr || ! std::isfinite (plainValue))
            return;

        const auto& range = target->getNormalisableRange();
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue (plainValue));

        if (! enabled || parameter != target)
            return;

        if (depth > 0 || endRequested)
            return; // no re-entrant writes

        if (! active)
        {
            if (onGestureStart)
            {
                // Runs a copy, since the hook may replace onGestureStart while it is executing.
                const auto hook = onGestureStart;
                const auto generationBefore = generation;
                {
                    Call call (*this);
                    hook();
                }
                flushPendingEnd();

                if (! enabled || parameter != target || endRequested || generation != generationBefore)
                    return; // the hook ended the gesture or moved the target: drop the value
            }

            gestureParameter = target;
            active = true;
            {
                Call call (*this);
                target->beginChangeGesture();
            }
            // An end requested from inside beginChangeGesture was held back by depth; it is
            // carried out here, and the value is then dropped.
            flushPendingEnd();

            if (! enabled || ! active || parameter != target || gestureParameter != target)
                return;
        }

        if (enabled && active && ! endRequested)
            touch();

        if (parameter != gestureParameter)
            return;

        {
            Call call (*this);
            target->setValueNotifyingHost (normalised);
        }

        if (endRequested && depth == 0)
            flushPendingEnd();
    }

    void endGesture()
    {
        stopTimer();
        ++generation;
        endRequested = true;

        if (depth == 0)
            flushPendingEnd();
    }

    void flushPendingEnd()
    {
        if (! endRequested || depth > 0)
            return;

        endRequested = false;

        if (active)
        {
            // Cleared before the host is told, so a callback sees the gesture as closed and the
            // same gesture can't be ended twice.
            active = false;
            auto* ended = std::exchange (gestureParameter, nullptr);

            if (ended != nullptr)
            {
                Call call (*this);
                ended->endChangeGesture();
            }
        }
    }

    void timerCallback() override
    {
        const auto self = shared_from_this();

        // After a single step at 0 ms, ticks come about every 60 ms: at 360 the gesture stays
        // open, at 420 it ends.
        if (now() - lastActivityMs >= idleMs)
            endGesture();
    }
};

//==============================================================================
GestureCoalescer::GestureCoalescer()
    : state (std::make_shared<State>())
{
}

GestureCoalescer::~GestureCoalescer()
{
    const auto keep = state;
    // Disabled first, so a host callback during the end can't open a new gesture. If the owner is
    // destroyed from inside a hook or host call, the outer setValue finishes the end.
    keep->enabled = false;
    keep->endGesture();
}

void GestureCoalescer::setParameter (juce::RangedAudioParameter* parameter)
{
    const auto keep = state;

    if (keep->parameter == parameter)
        return;

    // Stored before the end is sent: a setValue that is waiting on the hook or host then sees the
    // new target and drops its value.
    keep->parameter = parameter;
    keep->endGesture();
}

void GestureCoalescer::setOnGestureStart (std::function<void()> hook)
{
    const auto keep = state;
    keep->onGestureStart = std::move (hook);
}

void GestureCoalescer::setValue (float plainValue)
{
    const auto keep = state;
    keep->setValue (plainValue);
}

void GestureCoalescer::stepBy (int steps, const FeelSettings& feel, bool fine)
{
    const auto keep = state;
    auto* parameter = keep->parameter;

    if (parameter == nullptr || steps == 0 || ! keep->enabled || keep->depth > 0)
        return;

    const auto& range = parameter->getNormalisableRange();
    const auto direction = steps > 0 ? 1 : -1;
    auto current = (double) range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));

    for (int i = 0; i < std::abs (steps); ++i)
    {
        if (feel.stepMode != FeelSettings::linearSteps)
        {
            current = quantiseStep (current, direction, feel, fine, range.start, range.end);
            continue;
        }

        // Linear steps move in the parameter's normalised space, so a skewed
        // range gets skewed steps.
        const auto e = fine ? feel.fineStep : feel.step;

        if (e <= 0.0)
            break;

        auto t = (double) range.convertTo0to1 (range.snapToLegalValue ((float) current));
        // With e = 0.01 and t = 0.505, stepRound gets about 50.5 and the direction; its result
        // times 0.01 is held to 0..1.
        t = juce::jlimit (0.0, 1.0, stepRound (t / e, direction) * e);
        current = range.snapToLegalValue (range.convertFrom0to1 ((float) t));
    }

    keep->setValue ((float) current);
}

void GestureCoalescer::keepAlive()
{
    const auto keep = state;

    if (keep->active && ! keep->endRequested)
        keep->touch();
}

void GestureCoalescer::endGesture()
{
    const auto keep = state;
    keep->endGesture();
}

bool GestureCoalescer::isGestureOpen() const noexcept
{
    return state->active;
}
} // namespace orvan::ui
