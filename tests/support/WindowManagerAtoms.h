#pragma once

namespace velmora::test
{
/** Makes the atoms a window manager uses to minimise windows, when no window
    manager ran on the display yet. JUCE looks them up once, as its windowing
    starts, and without them never asks a window manager that starts later to
    minimise a window, nor sees one minimised: call this before that. */
void createWindowManagerAtoms();
} // namespace velmora::test
