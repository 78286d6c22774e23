/*
 * Runs all tests inside a sandbox home, entered before anything else and removed last, after the
 * inner scope has shut JUCE down.
 */
#include "support/ProcessSandbox.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const auto home = velmora::test::enterSandboxHome();
    ::testing::InitGoogleTest (&argc, argv);
    velmora::test::createWindowManagerAtoms();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        velmora::test::ignoreXErrors();
        result = RUN_ALL_TESTS();
    }

    velmora::test::removeSandboxHome (home);
    return result;
}
