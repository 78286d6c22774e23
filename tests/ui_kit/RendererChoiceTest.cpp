/*
 * Checks how RendererChoice reads two environment variables and what it records once a component
 * has a native window. RendererVariables puts the variables in place for the length of a scope;
 * the cases then ask isVariableOn directly, or show the fixture's editor and call apply on it. A
 * RendererChoice keeps its result in its own fields once made, so a new set of variables needs a
 * new object.
 */
#include "ui_kit/RendererChoice.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using orvan::ui::RendererChoice;

/** Sets or clears both renderer variables for one test, restoring them after. */
class RendererVariables
{
public:
    RendererVariables (const char* force, const char* native)
    {
        set (RendererChoice::forceSoftwareVariable, force);
        set (RendererChoice::enableNativeVariable, native);
    }

    ~RendererVariables()
    {
        unsetenv (RendererChoice::forceSoftwareVariable);
        unsetenv (RendererChoice::enableNativeVariable);
    }

private:
    static void set (const char* name, const char* value)
    {
        // setenv has no way to say "not set", so null goes to unsetenv. The 1 lets a row replace a
        // value that is already there.
        if (value == nullptr)
            unsetenv (name);
        else
            setenv (name, value, 1);
    }
};

TEST (RendererChoice, VariablesCountOnlyAsNonZeroNumbers)
{
    // Text is judged by the number it parses to: " 1" gives 1 and counts, while "00" and "yes"
    // both give 0 and do not.
    const std::pair<const char*, bool> cases[] = {
        { nullptr, false },
        { "", false },
        { "0", false },
        { "1", true },
        { "2", true },
        { "-1", true },
        { "yes", false },
        { "true", false },
        { " 1", true },
        { "00", false },
    };

    for (const auto& [text, on] : cases)
    {
        RendererVariables vars (text, nullptr);
        EXPECT_EQ (RendererChoice::isVariableOn (RendererChoice::forceSoftwareVariable), on) << (text != nullptr ? text : "(unset)");
    }
}

class RendererChoiceOnWindow : public ::testing::Test
{
protected:
    void show()
    {
        editor.setSize (200, 100);
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);
        // Ends as soon as the peer exists. Running out of time is not reported here, so a caller
        // has to check the peer itself.
        velmora::test::runMessageLoopUntil ([this]
                                            { return editor.getPeer() != nullptr; },
                                            2000);
    }

    void TearDown() override { editor.removeFromDesktop(); }

    juce::Component editor;
};

TEST_F (RendererChoiceOnWindow, TruthTableOfTheVariables)
{
    struct Case
    {
        const char* force;
        const char* native;
        bool nativeRequested;
    };
    const Case cases[] = {
        { nullptr, nullptr, false },
        { "1", "1", false }, // forcing software wins
        { "0", "1", true },
        { nullptr, "2", true },
        { "yes", "true", false },
        { "1", nullptr, false },
    };

    show();
    ASSERT_NE (editor.getPeer(), nullptr);

    for (const auto& c : cases)
    {
        RendererVariables vars (c.force, c.native);
        RendererChoice choice;
        EXPECT_TRUE (choice.apply (editor));
        EXPECT_TRUE (choice.done);
        EXPECT_EQ (choice.nativeRequested, c.nativeRequested);
        EXPECT_FALSE (choice.nativeApplied); // this platform has no native engine
        EXPECT_EQ (choice.availableEngines, "Software Renderer");
        EXPECT_EQ (choice.activeEngine, "Software Renderer");
        EXPECT_EQ (choice.engineIndex, 0);
    }
}

TEST_F (RendererChoiceOnWindow, ChoiceIsMadeOnceTheWindowExists)
{
    RendererChoice choice;
    EXPECT_FALSE (choice.apply (editor)); // not on screen yet
    EXPECT_FALSE (choice.done);
    EXPECT_EQ (choice.engineIndex, -1);
    EXPECT_TRUE (choice.availableEngines.isEmpty());
    EXPECT_TRUE (choice.activeEngine.isEmpty());

    show();
    EXPECT_TRUE (choice.apply (editor));
    EXPECT_EQ (choice.activeEngine, "Software Renderer");

    const auto before = choice.activeEngine;
    // False means either "no window yet" or "already chosen"; done tells the two apart.
    EXPECT_FALSE (choice.apply (editor)); // later calls change nothing
    EXPECT_EQ (choice.activeEngine, before);
    EXPECT_TRUE (choice.done);
}
} // namespace
