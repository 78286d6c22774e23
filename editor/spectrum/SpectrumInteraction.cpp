// The display's mouse and keys: hit test, hover, drags of crossovers and
// thresholds, the S and M letters, double-click resets, wheel and arrow steps.

#include "editor/spectrum/SpectrumCrossoverDisplay.h"

#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/ControlFeel.h"

#include <cmath>

namespace
{
using Display = SpectrumCrossoverDisplay;

// The left and top edges count as inside and the right and bottom do not: an area from x = 10 to
// 20 with a margin of 2 takes 8 <= x < 22.
bool within (juce::Rectangle<float> area, juce::Point<float> p, float margin) noexcept
{
    return area.getX() - margin <= p.x && p.x < area.getRight() + margin && area.getY() - margin <= p.y && p.y < area.getBottom() + margin;
}

// The dash is given as UTF-8 bytes through fromUTF8, because a plain char literal handed to
// juce::String is expected to be ASCII.
juce::String emDash()
{
    return juce::String::fromUTF8 (" \xe2\x80\x94 ");
}
} // namespace

// Tests from the smallest targets to the largest and returns the first match, so a badge lying
// over a crossover wins, and a crossover wins over the threshold it cuts. Anything outside the
// plot gives kind none with index -1. The mouse handlers all choose their target here, so a change
// of order or reach changes hover, clicks and wheel alike.
Display::HitTarget SpectrumCrossoverDisplay::hitTestTarget (juce::Point<float> p) const
{
    const auto plot = getPlotBounds();
    if (p.x < plot.getX() || p.y < 0.0f || p.x >= plot.getX() + plot.getWidth() || p.y >= plot.getHeight())
        return {};

    for (int b = 0; b < 6; ++b)
    {
        if (within (getSoloMuteButtonBounds (b, 0), p, 2.0f))
            return { solo, b };
        if (within (getSoloMuteButtonBounds (b, 1), p, 2.0f))
            return { mute, b };
    }

    const auto crossovers = getCrossoverFrequencies();
    // The lowest index within 6 pixels wins, not the nearest line: with crossovers at x = 100 and
    // 108, a pointer at 105 takes the first, although the second is closer.
    for (int i = 0; i < 5; ++i)
        if (std::abs (frequencyToX (crossovers[(size_t) i]) - p.x) < 6.0f)
            return { crossover, i };

    for (int b = 0; b < 6; ++b)
    {
        const auto [lower, upper] = getBandEdges (b);
        // A threshold can be grabbed less than 7 pixels above or below its line and within its own
        // band's width. The upper edge is excluded, so a point exactly on it does not count for
        // this band.
        if (frequencyToX (lower) <= p.x && p.x < frequencyToX (upper) && std::abs (levelToY (readRaw (thresholdValues[(size_t) b])) - p.y) < 7.0f)
            return { threshold, b };
    }

    for (int b = 0; b < 6; ++b)
    {
        const auto [lower, upper] = getBandEdges (b);
        if (frequencyToX (lower) <= p.x && p.x < frequencyToX (upper))
            return { band, b };
    }

    return {};
}

//==============================================================================
void SpectrumCrossoverDisplay::mouseMove (const juce::MouseEvent& e)
{
    const auto target = hitTestTarget (e.position);
    // Moves within one target change nothing on screen, so they cost no repaint.
    if (target.kind == hoverTarget.kind && target.index == hoverTarget.index)
        return;

    hoverTarget = target;
    setMouseCursor (target.kind == crossover   ? juce::MouseCursor::LeftRightResizeCursor
                    : target.kind == threshold ? juce::MouseCursor::UpDownResizeCursor
                                               : juce::MouseCursor::NormalCursor);
    repaintAll();
}

void SpectrumCrossoverDisplay::mouseExit (const juce::MouseEvent&)
{
    hoverTarget = {};
    repaintAll();
}

// Starts one of four actions by target: a crossover drag, a threshold drag, a solo or mute toggle,
// or a band selection. The two drags leave a parameter gesture open, which endDragGesture must
// close; a toggle opens and closes its own gesture at once and leaves dragTarget alone, so
// mouseDrag ignores it.
void SpectrumCrossoverDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    // Closing entries, gestures and the callbacks run code outside this method that may delete the
    // display. No member may be touched after such a call until this pointer has been checked.
    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    const auto target = hitTestTarget (e.position);
    closeValueEntries();
    if (safeThis == nullptr)
        return;

    grabKeyboardFocus();
    lastMousePosition = e.position;
    auto& undo = processor.getGuardedUndo();

    if (target.kind == crossover)
    {
        const auto i = (size_t) target.index;
        // Checked before dragTarget is set, which lets mouseDrag use the attachment of its target
        // without testing it again.
        if (crossoverAttachments[i] == nullptr)
            return;

        // The arrow keys and Enter act on the crossover grabbed last.
        keyboardCrossover = target.index;
        dragTarget = target;
        undo.beginNewTransaction ("Crossover");
        dragGestureActive = true;
        crossoverAttachments[i]->beginGesture();
        // The drag starts from the line's own position, not the pointer's, so a grab beside the
        // line does not make it jump: a line at x = 200 grabbed at 204 and pulled to 214 ends at
        // 210.
        if (safeThis != nullptr)
            dragPosition = { frequencyToX (getCrossoverFrequencies()[i]), e.position.y };
    }
    else if (target.kind == threshold)
    {
        const auto b = target.index;
        // The threshold of a band that is switched off cannot be dragged, and the click does not
        // select the band either.
        if (readRaw (onValues[(size_t) b]) <= 0.5f || thresholdAttachments[(size_t) b] == nullptr)
            return;

        selectBand (b);
        if (safeThis == nullptr)
            return;

        if (onThresholdGrab)
            onThresholdGrab (b);
        if (safeThis == nullptr)
            return;

        // Set after the callbacks have run, so an early return above leaves no half-started drag
        // behind.
        dragTarget = target;
        undo.beginNewTransaction ("Threshold");
        dragGestureActive = true;
        thresholdAttachments[(size_t) b]->beginGesture();
        if (safeThis != nullptr)
            dragPosition = { e.position.x, levelToY (readRaw (thresholdValues[(size_t) b])) };
    }
    else if (target.kind == solo || target.kind == mute)
    {
        auto* parameter = processor.parameters.getParameter (velmora::bandParameterId (target.index, target.kind == solo ? "solo" : "mute"));
        if (parameter == nullptr)
            return;

        undo.beginNewTransaction (target.kind == solo ? "Solo" : "Mute");
        // The toggle is wrapped in a complete gesture of its own, so the host sees one finished
        // edit per click.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        parameter->endChangeGesture();
    }
    else if (target.kind == band)
    {
        selectBand (target.index);
    }
}

void SpectrumCrossoverDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTarget.kind != crossover && dragTarget.kind != threshold)
        return;

    const auto k = e.mods.isShiftDown() ? 0.25f : 1.0f;
    dragPosition += (e.position - lastMousePosition) * k;
    lastMousePosition = e.position;

    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);

    if (dragTarget.kind == crossover)
    {
        const auto i = (size_t) dragTarget.index;
        const auto [lower, upper] = getCrossoverLimits (dragTarget.index);
        // The limits are empty when the neighbours leave no room; jlimit needs lower <= upper.
        if (lower > upper)
            return;

        // The stored position is clamped too, so the line turns back as soon as the pointer does,
        // however far it went past the limit. The frequency is clamped once more because the way
        // through pixels and back can round to just outside the range.
        dragPosition.x = juce::jlimit (frequencyToX (lower), frequencyToX (upper), dragPosition.x);
        const auto frequency = juce::jlimit (lower, upper, xToFrequency (dragPosition.x));
        crossoverAttachments[i]->setValueAsPartOfGesture (frequency);
    }
    else
    {
        const auto b = (size_t) dragTarget.index;
        // Pixels grow downwards, so 0 dB gives the smaller y and has to be the lower limit.
        dragPosition.y = juce::jlimit (levelToY (0.0f), levelToY (-60.0f), dragPosition.y);
        auto level = (double) yToLevel (dragPosition.y);
        // The snapped level is not written back to dragPosition. Small movements therefore add up
        // until they reach the next step; otherwise a slow drag would stay stuck on one value.
        if (! e.mods.isShiftDown())
            level = orvan::ui::snapToInterval (level, thresholdFeel);
        thresholdAttachments[b]->setValueAsPartOfGesture ((float) juce::jlimit (-60.0, 0.0, level));
    }

    if (safeThis != nullptr)
        repaintAll();
}

void SpectrumCrossoverDisplay::mouseUp (const juce::MouseEvent&)
{
    endDragGesture();
}

// Closes the gesture that mouseDown opened. Wheel and arrow steps call it as well, before they set
// a value. It does nothing when no drag is open, so it may be called at any time.
void SpectrumCrossoverDisplay::endDragGesture()
{
    const auto target = dragTarget;
    const auto wasActive = dragGestureActive;
    // The state is cleared before endGesture runs, so a nested call finds no open drag and the
    // gesture ends once.
    dragTarget = {};
    dragGestureActive = false;

    if (! wasActive)
        return;

    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);

    if (target.kind == crossover && crossoverAttachments[(size_t) target.index] != nullptr)
    {
        crossoverAttachments[(size_t) target.index]->endGesture();
        if (safeThis != nullptr)
            markCrossoverSettled();
    }
    else if (target.kind == threshold && thresholdAttachments[(size_t) target.index] != nullptr)
    {
        thresholdAttachments[(size_t) target.index]->endGesture();
    }
}

void SpectrumCrossoverDisplay::markCrossoverSettled()
{
    // Without a rendered background there is nothing to bring up to date.
    if (! cachedBackground.isValid())
        return;

    liveCrossover = false;
    liveCrossoverFrames = 0;
    backgroundDirty = true;
    repaintAll();
}

void SpectrumCrossoverDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    const auto target = hitTestTarget (e.position);

    if (target.kind == crossover)
    {
        openCrossoverEntry (target.index);
        return;
    }

    if (target.kind != threshold)
        return;

    const auto b = (size_t) target.index;
    auto* parameter = thresholdParameters[b];
    if (readRaw (onValues[b]) <= 0.5f || parameter == nullptr)
        return;

    // The default is stored normalised from 0 to 1; the attachment and levelToY need it in dB.
    const auto defaultLevel = parameter->convertFrom0to1 (parameter->getDefaultValue());
    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    processor.getGuardedUndo().beginNewTransaction ("Reset threshold");

    // With a drag still open on this threshold, the reset goes into that gesture instead of
    // starting a second one on the same parameter. The drag position moves along, so further
    // dragging continues from the default level.
    if (dragGestureActive && dragTarget.kind == threshold && dragTarget.index == target.index)
    {
        thresholdAttachments[b]->setValueAsPartOfGesture (defaultLevel);
        if (safeThis == nullptr)
            return;
        dragPosition.y = levelToY (defaultLevel);
        repaintAll();
        return;
    }

    // A wheel or key gesture may still be open; it has to end before this reset begins its own.
    gestureCoalescer.endGesture();
    if (safeThis == nullptr)
        return;

    if (onThresholdGrab)
        onThresholdGrab ((int) b);
    if (safeThis == nullptr)
        return;

    parameter->beginChangeGesture();
    if (safeThis == nullptr)
        return;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (defaultLevel));
    parameter->endChangeGesture();

    if (safeThis != nullptr)
        repaintAll();
}

void SpectrumCrossoverDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A burst stays on the line it started on: one step moves a line further
    // than its hit zone reaches, so the pointer soon leaves it. The burst ends
    // with the coalescer's gesture, or when the events pause as long.
    const auto time = e.eventTime.toMilliseconds();
    if (! gestureCoalescer.isGestureOpen() || time - wheelTargetTime >= orvan::ui::GestureCoalescer::idleMs)
        wheelTarget = {};
    const auto target = wheelTarget.kind != none ? wheelTarget : hitTestTarget (e.position);
    // Off the lines, or with a button held, the event goes to the base class, which passes it to
    // the parent component.
    if ((target.kind != crossover && target.kind != threshold) || e.mods.isAnyMouseButtonDown())
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // A second event with the same millisecond stamp is dropped, so one reported twice does not
    // step twice.
    if (time == lastWheelEventTime)
        return;
    lastWheelEventTime = time;
    // Events too small for a step also prolong a running burst.
    if (wheelTarget.kind != none)
        wheelTargetTime = time;

    const auto steps = wheelAccumulator.consume (wheel, time);
    // No step is due yet. The value stays, but the open gesture is kept from timing out between
    // small movements.
    if (steps == 0)
    {
        gestureCoalescer.keepAlive();
        return;
    }

    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    endDragGesture();
    if (safeThis == nullptr)
        return;

    const auto direction = steps > 0 ? 1 : -1;
    const auto fine = e.mods.isShiftDown();

    if (target.kind == crossover)
    {
        const auto i = target.index;
        keyboardCrossover = i;
        const auto [lower, upper] = getCrossoverLimits (i);
        if (lower > upper)
            return;

        auto value = (double) getCrossoverFrequencies()[(size_t) i];
        // Steps are taken one at a time, each from the result of the last: steps = -3 makes three
        // downward steps within the limits.
        for (int n = 0; n < std::abs (steps); ++n)
            value = orvan::ui::quantiseStep (value, direction, crossoverFeel, fine, lower, upper);

        // The parameter must be chosen before the value is set, since setValue names no target of
        // its own.
        gestureCoalescer.setParameter (crossoverParameters[(size_t) i]);
        if (safeThis == nullptr)
            return;
        gestureCoalescer.setValue ((float) value);
        if (safeThis == nullptr)
            return;

        // The burst takes hold of its line after the value has been set, so an attempt that
        // returned early holds none.
        wheelTarget = target;
        wheelTargetTime = time;
        liveCrossover = true;
        wheelGesturePending = true;
        // The highlight stays with the line being stepped even when the pointer is no longer over
        // it; the next mouseMove tests the pointer again.
        hoverTarget = target;
        repaintAll();
        return;
    }

    const auto b = target.index;
    // Over a band that is switched off the event is used up without effect and does not reach the
    // parent.
    if (readRaw (onValues[(size_t) b]) <= 0.5f)
        return;

    if (onThresholdGrab)
        onThresholdGrab (b);
    if (safeThis == nullptr)
        return;

    auto value = (double) readRaw (thresholdValues[(size_t) b]);
    for (int n = 0; n < std::abs (steps); ++n)
        value = orvan::ui::quantiseStep (value, direction, thresholdFeel, fine, -60.0, 0.0);

    gestureCoalescer.setParameter (thresholdParameters[(size_t) b]);
    if (safeThis == nullptr)
        return;
    gestureCoalescer.setValue ((float) value);
    if (safeThis == nullptr)
        return;

    wheelTarget = target;
    wheelTargetTime = time;
    hoverTarget = target;
    repaintAll();
}

// Escape closes the entries, Enter opens the one for the keyboard's crossover, and arrows step
// that crossover through the same coalescer as the wheel. True means the key is used up, which
// holds even where a step finds no room.
bool SpectrumCrossoverDisplay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeValueEntries();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        openCrossoverEntry (keyboardCrossover);
        return true;
    }

    const auto code = key.getKeyCode();
    const auto isArrow = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey
                         || code == juce::KeyPress::downKey;
    // Arrows with any modifier but Shift are left for others to handle.
    if (! isArrow || key.getModifiers().withoutFlags (juce::ModifierKeys::shiftModifier).isAnyModifierKeyDown())
        return false;

    const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
    endDragGesture();
    if (safeThis == nullptr)
        return true;

    // Key steps use the coalescer too, so its gesture can be open when the wheel next turns.
    // Forgetting the old line makes that event test the pointer afresh.
    wheelTarget = {};
    const auto i = keyboardCrossover;
    const auto [lower, upper] = getCrossoverLimits (i);
    if (lower > upper)
        return true;

    const auto direction = code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey ? 1 : -1;
    const auto value = orvan::ui::quantiseStep (getCrossoverFrequencies()[(size_t) i], direction, crossoverFeel, key.getModifiers().isShiftDown(), lower, upper);

    gestureCoalescer.setParameter (crossoverParameters[(size_t) i]);
    if (safeThis == nullptr)
        return true;
    gestureCoalescer.setValue ((float) value);
    if (safeThis == nullptr)
        return true;

    liveCrossover = true;
    wheelGesturePending = true;
    repaintAll();
    return true;
}

juce::String SpectrumCrossoverDisplay::getTooltip()
{
    // Indices start at 0 and the shown band numbers at 1. With nothing hovered this gives 0, which
    // the default case never shows.
    const auto n = juce::String (hoverTarget.index + 1);

    switch (hoverTarget.kind)
    {
        case crossover:
            return "CROSSOVER" + emDash() + "drag to move the band split; 20 Hz to 20 kHz. Wheel steps a semitone, Shift = 10 cents. Double-click or Enter opens exact frequency";
        case threshold:
            return "THRESHOLD" + emDash() + "drag band " + n + "; -60 to 0 dB, snaps to whole dB, Shift = fine. Wheel steps 1 dB, double-click resets";
        case solo:
            return "S" + emDash() + "solo band " + n + "; click to toggle, or press S with the band shown";
        case mute:
            return "M" + emDash() + "mute band " + n + "; click to toggle, or press M with the band shown";
        case band:
            return "BAND " + n + emDash() + "click to select (or press 1-6); the gap between the PRE line and POST fill shows input/output; signed values show band gain change";
        default:
            return {};
    }
}
