#include "ui_kit/FrameWatchdog.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A watchdog on a clock of the test's own, ticked by hand. */
struct ClockedWatchdog : orvan::ui::FrameWatchdog
{
    ClockedWatchdog()
    {
        onFrame = [this] (float interval)
        { intervals.push_back (interval); };
        clock = [this]
        { return now; };
    }

    void tickAt (double seconds)
    {
        now = seconds;
        timerCallback();
    }

    double now = 100.0;
    std::vector<float> intervals;
};

TEST (FrameWatchdog, SilentWhileVerticalBlankFramesArrive)
{
    ClockedWatchdog watchdog;

    for (double t = 100.0; t < 102.0; t += 0.033)
    {
        watchdog.lastExternalFrame = t - 0.2; // frames keep coming, if slowly
        watchdog.tickAt (t);
    }

    EXPECT_TRUE (watchdog.intervals.empty());
    EXPECT_EQ (watchdog.frameCount, 0);
}

TEST (FrameWatchdog, TakesOverAQuarterSecondAfterFramesStopAndHandsBack)
{
    ClockedWatchdog watchdog;
    watchdog.lastExternalFrame = 99.9;

    watchdog.tickAt (100.0); // becomes active: 0.25 s from here
    watchdog.tickAt (100.1);
    watchdog.tickAt (100.24);
    EXPECT_TRUE (watchdog.intervals.empty()); // still warming up

    watchdog.tickAt (100.25);
    ASSERT_EQ (watchdog.intervals.size(), 1u);
    EXPECT_NEAR (watchdog.intervals[0], 1000.0f / 30.0f, 1.0e-3f); // first of a run: the nominal interval

    watchdog.tickAt (100.29);
    watchdog.tickAt (100.6); // a long gap is clamped
    ASSERT_EQ (watchdog.intervals.size(), 3u);
    EXPECT_NEAR (watchdog.intervals[1], 40.0f, 0.01f);
    EXPECT_FLOAT_EQ (watchdog.intervals[2], 100.0f);

    // A vertical-blank frame arrives: the watchdog falls silent for another quarter second.
    watchdog.lastExternalFrame = 100.61;
    watchdog.tickAt (100.62);
    watchdog.tickAt (100.85);
    EXPECT_EQ (watchdog.intervals.size(), 3u);
    EXPECT_LT (watchdog.lastFrame, 0.0);

    watchdog.tickAt (100.87);
    ASSERT_EQ (watchdog.intervals.size(), 4u);
    EXPECT_NEAR (watchdog.intervals[3], 1000.0f / 30.0f, 1.0e-3f);
    EXPECT_EQ (watchdog.frameCount, 4);
}

TEST (FrameWatchdog, GoingInactiveWaitsAFreshQuarterSecond)
{
    ClockedWatchdog watchdog;
    bool active = true;
    watchdog.isActive = [&]
    { return active; };

    watchdog.tickAt (100.0); // becomes active now
    watchdog.tickAt (100.2);
    EXPECT_TRUE (watchdog.intervals.empty());
    watchdog.tickAt (100.3);
    EXPECT_EQ (watchdog.intervals.size(), 1u);

    active = false;
    watchdog.tickAt (100.4);
    EXPECT_LT (watchdog.activeSince, 0.0);
    EXPECT_LT (watchdog.lastFrame, 0.0);

    active = true;
    watchdog.tickAt (101.0);
    watchdog.tickAt (101.2);
    EXPECT_EQ (watchdog.intervals.size(), 1u);
    watchdog.tickAt (101.26);
    EXPECT_EQ (watchdog.intervals.size(), 2u);
}

TEST (FrameWatchdog, WaitingItsTimerTicksOnlyWhenAFrameCouldBeDue)
{
    ClockedWatchdog watchdog;
    bool active = true;
    watchdog.isActive = [&active]
    { return active; };
    watchdog.startTimer (watchdog.getTimerPeriodMs());

    // Blanks arriving: the next look is a warm-up after the latest one.
    watchdog.lastExternalFrame = 100.0;
    watchdog.tickAt (100.0);
    EXPECT_EQ (watchdog.getTimerInterval(), 250);
    watchdog.lastExternalFrame = 100.2;
    watchdog.tickAt (100.25);
    EXPECT_EQ (watchdog.getTimerInterval(), 200);
    EXPECT_TRUE (watchdog.intervals.empty());

    // The blanks stopped: the look that finds the warm-up over delivers, and
    // the frames go on at the watchdog's own rate.
    watchdog.tickAt (100.45);
    ASSERT_EQ (watchdog.intervals.size(), 1u);
    EXPECT_EQ (watchdog.getTimerInterval(), watchdog.getTimerPeriodMs());
    watchdog.tickAt (100.483);
    EXPECT_EQ (watchdog.intervals.size(), 2u);
    EXPECT_EQ (watchdog.getTimerInterval(), watchdog.getTimerPeriodMs());

    // Blanks again: quiet, waiting again.
    watchdog.lastExternalFrame = 100.49;
    watchdog.tickAt (100.5);
    EXPECT_EQ (watchdog.intervals.size(), 2u);
    EXPECT_EQ (watchdog.getTimerInterval(), 240);

    // An inactive owner is looked at once a warm-up.
    active = false;
    watchdog.tickAt (100.6);
    EXPECT_EQ (watchdog.getTimerInterval(), 250);
    EXPECT_TRUE (watchdog.isTimerRunning());

    // A stopped timer is never started by a tick.
    watchdog.stopTimer();
    active = true;
    watchdog.tickAt (101.0);
    EXPECT_FALSE (watchdog.isTimerRunning());
}

TEST (FrameWatchdog, OnItsOwnTimerTheFirstFrameComesAWarmUpAfterTheLastBlank)
{
    orvan::ui::FrameWatchdog watchdog;
    std::vector<double> frameTimes;
    watchdog.onFrame = [&] (float)
    { frameTimes.push_back (juce::Time::getMillisecondCounterHiRes() / 1000.0); };

    // Blanks for a while, as the display sends them, then none.
    watchdog.startTimer (watchdog.getTimerPeriodMs());
    const auto blanksUntil = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.6;
    while (juce::Time::getMillisecondCounterHiRes() / 1000.0 < blanksUntil)
    {
        watchdog.lastExternalFrame = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        velmora::test::runMessageLoopFor (10);
    }
    EXPECT_TRUE (frameTimes.empty());
    EXPECT_GT (watchdog.getTimerInterval(), watchdog.getTimerPeriodMs());

    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return frameTimes.size() >= 3; },
                                                     3000));
    watchdog.stopTimer();
    EXPECT_GE (frameTimes.front() - watchdog.lastExternalFrame, watchdog.warmUpSeconds - 0.001);
}

TEST (FrameWatchdog, RateGivesTheTimerPeriod)
{
    orvan::ui::FrameWatchdog watchdog;
    EXPECT_EQ (watchdog.getTimerPeriodMs(), 33);
    watchdog.rateHz = 60;
    EXPECT_EQ (watchdog.getTimerPeriodMs(), 16);
    watchdog.rateHz = 0;
    EXPECT_EQ (watchdog.getTimerPeriodMs(), 0);
}

TEST (FrameWatchdog, DrivesFramesOnItsOwnTimer)
{
    orvan::ui::FrameWatchdog watchdog;
    std::vector<double> frameTimes;
    watchdog.onFrame = [&] (float)
    { frameTimes.push_back (juce::Time::getMillisecondCounterHiRes()); };

    const auto start = juce::Time::getMillisecondCounterHiRes();
    watchdog.startTimer (watchdog.getTimerPeriodMs());
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return frameTimes.size() >= 3; },
                                                     3000));
    watchdog.stopTimer();

    // Nothing in the first quarter second of activity.
    EXPECT_GE (frameTimes.front() - start, 240.0);
}
} // namespace
