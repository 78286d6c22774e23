#include "ui_kit/WindowSystemEvents.h"
#include "support/DesktopWindow.h"
#include "support/DisplayInput.h"
#include "support/MessageLoop.h"
#include "support/PointerMotion.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace velmora::test;

/** A window that counts the wheel notches it gets, and paints nothing. */
struct WheelCounter : juce::Component
{
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++notches; }
    int notches = 0;
};

/** A window alone on the display, still: nothing but the test's input comes
    on the connection. The pointer rests on it. */
class WindowSystemEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (showOnDesktop (window, { 300, 300, 200, 150 }));
        ASSERT_TRUE (movePointerTo (400, 375));
        ASSERT_TRUE (runMessageLoopUntil ([this]
                                          { return window.isMouseOver(); },
                                          3000));
        runMessageLoopFor (100);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        runMessageLoopFor (10);
    }

    /** A notch that the app's connection has taken into its queue ahead of
        its turn, as any request with an answer does with what came before it. */
    bool queueANotch()
    {
        if (! turnWheelOnDisplay (true) || ! orvan::ui::waitForWindowEvents (1000))
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        juce::ModifierKeys::getCurrentModifiersRealtime();
        return true;
    }

    WheelCounter window;
};

TEST_F (WindowSystemEventsTest, RealMouseNotchesReadAheadOfTheirTurnArriveOnceTheLoopIsWoken)
{
    for (int notch = 1; notch <= 5; ++notch)
    {
        ASSERT_TRUE (queueANotch());
        orvan::ui::deliverQueuedWindowEvents (window.getPeer());
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return window.notches == notch; },
                                          1000))
            << "notch " << notch << ", counted " << window.notches;
    }

    // With nothing queued, nothing is sent: the loop stays quiet.
    orvan::ui::deliverQueuedWindowEvents (window.getPeer());
    runMessageLoopFor (50);
    EXPECT_EQ (window.notches, 5);
}

TEST (WindowVisibilityWatchRealScreen, FollowsTheWindowBeingUnmappedAndMappedAgain)
{
    juce::Component window;
    ASSERT_TRUE (showOnDesktop (window, { 700, 300, 120, 90 }));

    orvan::ui::WindowVisibilityWatch watch;
    int changes = 0;
    watch.onChange = [&changes]
    { ++changes; };
    watch.follow (window.getPeer());
    ASSERT_TRUE (watch.isFollowing (window.getPeer()));
    EXPECT_TRUE (watch.isOnScreen());

    ASSERT_TRUE (setWindowMappedOnDisplay (window.getPeer()->getNativeHandle(), false));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! watch.isOnScreen(); },
                                      3000));
    EXPECT_TRUE (window.isShowing()) << "JUCE is not told";

    ASSERT_TRUE (setWindowMappedOnDisplay (window.getPeer()->getNativeHandle(), true));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return watch.isOnScreen(); },
                                      3000));
    EXPECT_EQ (changes, 2);

    watch.follow (nullptr);
    EXPECT_FALSE (watch.isFollowing (window.getPeer()));
    EXPECT_TRUE (watch.isOnScreen()) << "what is not followed counts as on screen";
    window.removeFromDesktop();
    runMessageLoopFor (10);
}
} // namespace
