/*
 * Checks the arithmetic that turns drags, steps and wheel events into control values, with no
 * window involved. The free functions take plain numbers and settings, and tables pair their
 * inputs with hand-worked results. Snapping pulls a value to a nearby grid line, while stepping
 * moves to the next line in a direction. WheelAccumulator alone keeps state, a residual and a
 * time, so the order and timing of its calls decide the result.
 */
#include "ui_kit/ControlFeel.h"
#include "ui_kit/WheelAccumulator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace orvan::ui;

// Ctrl changes its meaning between the two sets: it resets in ordinary hosts and gives fine
// control in Pro Tools, where Alt resets.
TEST (FeelModifiers, ProToolsSwapsFineAndReset)
{
    const auto elsewhere = getFeelModifiersForHost (false);
    EXPECT_EQ (elsewhere.fine.getRawFlags(), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (elsewhere.reset.getRawFlags(), juce::ModifierKeys::ctrlModifier);

    const auto proTools = getFeelModifiersForHost (true);
    EXPECT_EQ (proTools.fine.getRawFlags(), juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (proTools.reset.getRawFlags(), juce::ModifierKeys::altModifier);

    // The standalone app is not Pro Tools.
    EXPECT_EQ (getFeelModifiers().fine.getRawFlags(), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (getFeelModifiers().reset.getRawFlags(), juce::ModifierKeys::ctrlModifier);
}

// A drag arrives with its mouse button among the flags, so Ctrl plus the left button must still
// count as Ctrl. An added Shift must not match.
TEST (FeelModifiers, ExactMatchIgnoresMouseButtonsOnly)
{
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (modifiersAreExactly (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier), ctrl));
    EXPECT_FALSE (modifiersAreExactly (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), ctrl));
    EXPECT_FALSE (modifiersAreExactly (juce::ModifierKeys(), ctrl));
}

TEST (DragSnap, GridToleranceAndDetent)
{
    FeelSettings grid;
    // A value moves only within the tolerance of a grid line: 2.1 is 0.1 from 2 and snaps, while
    // 2.3 is 0.3 away and stays.
    grid.snapInterval = 1.0;
    grid.snapTolerance = 0.15;

    auto detent = grid;
    // At 0.4 the grid line at 0 is beyond the 0.15 tolerance, but the detent reaches 0.5 and pulls
    // the value to 0.
    detent.detentValue = 0.0;
    detent.detentTolerance = 0.5;

    auto off = grid;
    off.snapInterval = 0.0;
    off.detentTolerance = 0.5; // the detent needs the grid on

    struct Case
    {
        const FeelSettings* feel;
        double in, out;
    };
    const Case cases[] = {
        { &grid, 2.1, 2.0 },
        { &grid, 2.3, 2.3 },
        { &grid, 1.85, 2.0 },
        { &grid, -2.1, -2.0 },
        { &grid, 0.4, 0.4 },
        { &detent, 0.4, 0.0 }, // the detent wins over the grid
        { &detent, -0.5, 0.0 }, // tolerance is inclusive
        { &detent, 0.9, 1.0 }, // outside the detent: the grid
        { &off, 2.1, 2.1 },
        { &off, 0.3, 0.3 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (snapToInterval (c.in, *c.feel), c.out) << c.in;
}

// The sign of n picks the direction. Off the grid, the first line that way is the whole move, so
// 2.3 goes to 3 or 2; on the grid all n steps count. With n at 0 an off-grid value drops to the
// line below.
TEST (StepRound, OnAndOffTheGrid)
{
    struct Case
    {
        double x;
        int n;
        double out;
    };
    const Case cases[] = {
        { 2.3, 1, 3.0 },
        { 2.3, -5, 2.0 }, // off the grid: to the neighbour, however large n is
        { 2.0004, 2, 4.0 }, // within 0.001 counts as on the grid
        { 2.0, -1, 1.0 },
        { 2.7, 0, 2.0 },
        { -1.5, 1, -1.0 },
        { 5.0, 3, 8.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (stepRound (c.x, c.n), c.out) << c.x << " by " << c.n;
}

TEST (QuantiseStep, EveryModeClampedToTheRange)
{
    FeelSettings linear; // step 0.05 of the travel, fine 0.01

    FeelSettings absolute;
    absolute.stepMode = FeelSettings::absoluteSteps;
    absolute.step = 0.5;
    absolute.fineStep = 0.1;
    // The grid starts at the origin, not at zero: lines lie at 0.25 + 0.5 k, so 0.9 steps down to
    // 0.75. From 9.75 the next line is 10.25, which the range cuts to 10.
    absolute.origin = 0.25;

    FeelSettings logarithmic;
    logarithmic.stepMode = FeelSettings::logarithmicSteps;
    logarithmic.step = 2.0;
    // Lines are the origin times powers of the step. 1000 lies between 2^9 and 2^10, so it goes to
    // 512 or 1024.
    logarithmic.origin = 1.0;

    auto logNoOrigin = logarithmic;
    logNoOrigin.origin = 0.0; // counts as 1

    auto badLog = logarithmic;
    badLog.step = 1.0; // a ratio must be above 1

    FeelSettings unknown;
    // A mode outside the known ones takes no step but still clamps: 30000 comes back as 20000.
    unknown.stepMode = 7;

    struct Case
    {
        const char* what;
        const FeelSettings* feel;
        double x;
        int dir;
        bool fine;
        double lo, hi, out;
    };
    const Case cases[] = {
        { "linear up", &linear, 50.0, 1, false, 0.0, 100.0, 55.0 },
        { "linear fine down", &linear, 50.0, -1, true, 0.0, 100.0, 49.0 },
        { "linear off grid", &linear, 52.0, 1, false, 0.0, 100.0, 55.0 },
        { "linear reversed range", &linear, 50.0, 1, false, 100.0, 0.0, 55.0 },
        { "linear top", &linear, 99.0, 1, false, 0.0, 100.0, 100.0 },
        { "absolute on grid", &absolute, 0.75, 1, false, -10.0, 10.0, 1.25 },
        { "absolute off grid", &absolute, 0.9, -1, false, -10.0, 10.0, 0.75 },
        { "absolute fine", &absolute, 0.75, 1, true, -10.0, 10.0, 0.85 },
        { "absolute clamped", &absolute, 9.75, 1, false, -10.0, 10.0, 10.0 },
        { "log up", &logarithmic, 1000.0, 1, false, 20.0, 20000.0, 1024.0 },
        { "log down", &logarithmic, 1000.0, -1, false, 20.0, 20000.0, 512.0 },
        { "log on grid", &logarithmic, 1024.0, 1, false, 20.0, 20000.0, 2048.0 },
        { "log clamped", &logarithmic, 16384.0, 1, false, 20.0, 20000.0, 20000.0 },
        { "log of zero", &logarithmic, 0.0, 1, false, 0.0, 1.0, 1.0 / 524288.0 }, // ln (1e-6) / ln 2 = -19.9: up to 2^-19
        { "log origin 0", &logNoOrigin, 1000.0, 1, false, 20.0, 20000.0, 1024.0 },
        { "log ratio 1", &badLog, 1000.0, 1, false, 20.0, 20000.0, 1000.0 },
        { "unknown mode", &unknown, 1000.0, 1, false, 20.0, 20000.0, 1000.0 },
        { "unknown mode clamped", &unknown, 30000.0, 1, false, 20.0, 20000.0, 20000.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (quantiseStep (c.x, c.dir, *c.feel, c.fine, c.lo, c.hi), c.out, 1.0e-9) << c.what;
}

//==============================================================================
juce::MouseWheelDetails wheelOf (float deltaY, bool smooth, float deltaX = 0.0f, bool reversed = false)
{
    // MouseWheelDetails gives its members no initial values, so each is set here.
    juce::MouseWheelDetails w;
    w.deltaX = deltaX;
    w.deltaY = deltaY;
    w.isReversed = reversed;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

TEST (WheelAccumulator, NotchedEvents)
{
    struct Case
    {
        float deltaX, deltaY;
        bool reversed;
        int steps;
    };
    const Case cases[] = {
        { 0.0f, 0.14f, false, 1 },
        { 0.0f, 0.42f, false, 1 },
        { 0.0f, 0.9f, false, 2 },
        { 0.0f, -0.14f, false, -1 },
        { 0.0f, 0.14f, true, -1 },
        { -0.3f, 0.1f, false, 1 }, // the larger axis wins; horizontal is negated
        { 0.3f, 0.1f, false, -1 },
        { 0.0f, 0.0f, false, 0 },
    };

    for (const auto& c : cases)
    {
        // A new accumulator for each case keeps a residual or time from reaching the next.
        WheelAccumulator wheel;
        EXPECT_EQ (wheel.consume (wheelOf (c.deltaY, false, c.deltaX, c.reversed), 1000), c.steps) << c.deltaX << ", " << c.deltaY;
    }
}

TEST (WheelAccumulator, ZeroDeltaLeavesTheRecordAlone)
{
    WheelAccumulator wheel;
    wheel.consume (wheelOf (0.03f, true), 1000);
    // This comes 4000 ms later, a pause that would drop the residual, but an event without
    // movement changes neither residual nor time.
    wheel.consume (wheelOf (0.0f, true), 5000);
    EXPECT_FLOAT_EQ (wheel.residual, 0.03f);
    EXPECT_EQ (wheel.lastTimeMs, 1000);
}

TEST (WheelAccumulator, SmoothEventsCarryTheirResidual)
{
    WheelAccumulator wheel;
    std::vector<int> stepsAt;
    int total = 0;

    // Thirty events of 0.02 add up to 0.6, ten steps of 0.06, but float rounding can delay a step
    // by one event and so lose the last. The checks therefore accept nine and compare spacing, not
    // fixed positions.
    for (int i = 1; i <= 30; ++i)
    {
        const auto n = wheel.consume (wheelOf (0.02f, true), 1000 + 10 * i);
        total += n;
        if (n != 0)
            stepsAt.push_back (i);
        EXPECT_LE (n, 1);
    }

    // One step per three events of 0.02 against a 0.06 step.
    ASSERT_GE (stepsAt.size(), 9u);
    EXPECT_LE (total, 10);
    for (size_t i = 1; i < stepsAt.size(); ++i)
        EXPECT_EQ (stepsAt[i] - stepsAt[i - 1], 3);
}

TEST (WheelAccumulator, SmoothReversalAndPauseDropTheResidual)
{
    {
        WheelAccumulator wheel;
        EXPECT_EQ (wheel.consume (wheelOf (0.05f, true), 1000), 0);
        EXPECT_EQ (wheel.consume (wheelOf (-0.05f, true), 1010), 0); // the 0.05 upward is gone, not netted
        EXPECT_FLOAT_EQ (wheel.residual, -0.05f);
        // -0.05 and -0.02 make -0.07, past the 0.06 step. Had the upward 0.05 been netted, only
        // -0.02 would be left.
        EXPECT_EQ (wheel.consume (wheelOf (-0.02f, true), 1020), -1);
    }
    {
        WheelAccumulator wheel;
        EXPECT_EQ (wheel.consume (wheelOf (0.05f, true), 1000), 0);
        // Together with the earlier 0.05 this would pass 0.06, so 0 steps shows the residual was
        // dropped.
        EXPECT_EQ (wheel.consume (wheelOf (0.02f, true), 1501), 0); // more than 500 ms later: starts over
        EXPECT_FLOAT_EQ (wheel.residual, 0.02f);
    }
    {
        WheelAccumulator wheel;
        EXPECT_EQ (wheel.consume (wheelOf (0.05f, true), 1000), 0);
        EXPECT_EQ (wheel.consume (wheelOf (0.02f, true), 1500), 1); // exactly 500 ms: still the same gesture
    }
    {
        WheelAccumulator wheel;
        // 0.13 holds two steps of 0.06 and leaves 0.01.
        EXPECT_EQ (wheel.consume (wheelOf (0.13f, true), 1000), 2);
        EXPECT_NEAR (wheel.residual, 0.01f, 1.0e-6f);
        EXPECT_EQ (wheel.consume (wheelOf (0.14f, false), 1010), 1); // a notched event clears the residual
        EXPECT_FLOAT_EQ (wheel.residual, 0.0f);
    }
}
} // namespace
