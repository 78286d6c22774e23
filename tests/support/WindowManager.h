#pragma once

#include "support/DisplayInput.h"
#include "support/MessageLoop.h"

#include <juce_core/juce_core.h>

namespace velmora::test
{
/**
    A small window manager (twm) on the test display for as long as this
    lives: windows get frames, and the keyboard focus moves as the manager
    and the windows ask, as on a desktop. It places windows where they ask to
    be, without waiting for a person to place them.

    The manager is the display's only one and changes every window on it, so
    the tests that use this are named "RealFocus" and run alone.
*/
class ScopedWindowManager
{
public:
    ScopedWindowManager()
    {
        // The bare display has only its built-in "fixed" font, and twm's
        // own configuration asks for others and gives up without them.
        config.getFile().replaceWithText ("RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n"
                                          "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                                          "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n");

        // One already running (a desktop the tests run on) serves as well.
        if (isWindowManagerRunning())
            return;

        if (! process.start (juce::StringArray { "twm", "-f", config.getFile().getFullPathName() },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return;

        // Its complaints about missing fonts go to a pipe nobody reads.
        started = true;
        runMessageLoopUntil ([]
                             { return isWindowManagerRunning(); },
                             5000);
    }

    ~ScopedWindowManager()
    {
        if (! started)
            return;

        process.kill();
        process.waitForProcessToFinish (5000);
        runMessageLoopUntil ([]
                             { return ! isWindowManagerRunning(); },
                             5000);
        runMessageLoopFor (50);
    }

    /** True once a window manager manages the display. */
    bool isRunning() const { return isWindowManagerRunning(); }

private:
    juce::TemporaryFile config { ".twmrc" };
    juce::ChildProcess process;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedWindowManager)
};
} // namespace velmora::test
