#pragma once

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::test
{
/** Puts a component on the desktop as a window of its own with the given
    screen bounds and shows it; true once it shows. */
inline bool showOnDesktop (juce::Component& window, juce::Rectangle<int> bounds)
{
    window.setSize (bounds.getWidth(), bounds.getHeight());
    window.addToDesktop (0);
    window.setTopLeftPosition (bounds.getPosition());
    window.setVisible (true);
    return runMessageLoopUntil ([&window]
                                { return window.isShowing(); },
                                3000);
}
} // namespace velmora::test
