#pragma once

#include "ui_kit/FeelSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvan::ui
{
/** The modifier keys that mean "fine" and "reset to default". */
struct FeelModifiers
{
    juce::ModifierKeys fine;
    juce::ModifierKeys reset;
};

/** Shift for fine and Ctrl for reset; in Pro Tools, Ctrl for fine and Alt for
    reset. The host is identified once per process. */
FeelModifiers getFeelModifiers();

/** The rule behind getFeelModifiers, for a host that is or is not Pro Tools. */
FeelModifiers getFeelModifiersForHost (bool hostIsProTools) noexcept;

/** True when the modifiers, with the mouse-button flags removed, are exactly the given set. */
bool modifiersAreExactly (juce::ModifierKeys modifiers, juce::ModifierKeys wanted) noexcept;

/** True for a press of the left button alone: the only press that drags a
    control, works a key, a switch or a selector. */
bool isPlainLeftPress (const juce::MouseEvent& e) noexcept;

/** A dragged value snapped to the detent, else to the grid when close enough. */
double snapToInterval (double value, const FeelSettings& feel) noexcept;

/** One step on a unit grid: a coordinate on a grid point moves by direction;
    one off the grid moves to the neighbouring point in the direction of travel. */
double stepRound (double coordinate, int direction) noexcept;

/** One step of a value in any step mode, clamped to the range. */
double quantiseStep (double value, int direction, const FeelSettings& feel, bool fine, double rangeStart, double rangeEnd) noexcept;
} // namespace orvan::ui
