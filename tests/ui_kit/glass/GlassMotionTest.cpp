/*
 * Checks the timing side of the glass UI with no window or real clock. Time enters just through
 * advance(), in milliseconds, so each expected value can be worked out by hand. The easing curve
 * is first compared with a separately solved reference, and later tests then use easeOut itself to
 * predict alpha, opacity and offset. ColourTransition is driven as reset, transitionTo, advance,
 * and StaggeredReveal as start, one advance that adds no time, then advances that count.
 */
#include "ui_kit/glass/ColourTransition.h"
#include "ui_kit/glass/GlassPainters.h"
#include "ui_kit/glass/StaggeredReveal.h"

#include <gtest/gtest.h>

#include <cmath>

using orvan::glass::ColourTransition;
using orvan::glass::easeOut;
using orvan::glass::StaggeredReveal;

namespace
{
// The curve solved independently: bisection on the bezier's x polynomial.
double referenceEase (double x)
{
    double lo = 0.0, hi = 1.0;
    // Sixty halvings shrink the bracket to 2^-60, finer than a double can resolve near 1, so the
    // error left in the comparison comes from easeOut and not from this solver.
    for (int i = 0; i < 60; ++i)
    {
        const auto t = 0.5 * (lo + hi);
        // With x control values of 0.16 and 0.3, both inside 0 to 1, x never falls as t grows.
        // That is what makes bisection valid: too small an x always means t must go up.
        const auto xt = 3.0 * (1 - t) * (1 - t) * t * 0.16 + 3.0 * (1 - t) * t * t * 0.3 + t * t * t;
        (xt < x ? lo : hi) = t;
    }
    const auto t = 0.5 * (lo + hi);
    // Both y control values are 1, which reduces the y polynomial to 1 - (1 - t)^3. At t = 0.5
    // that gives 0.875.
    return 1.0 - std::pow (1.0 - t, 3.0);
}

float hueOf (juce::Colour c)
{
    return c.getHue();
}

// Distance on the hue circle.
float hueDistance (float a, float b)
{
    // For hues 0.98 and 0.05 the plain difference is 0.93, but going through red it is 0.07, so
    // the smaller of d and 1 - d is the real distance.
    const auto d = std::abs (a - b);
    return std::min (d, 1.0f - d);
}
} // namespace

TEST (EaseOut, EndsAreExactAndInputsAreClamped)
{
    EXPECT_FLOAT_EQ (easeOut (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (easeOut (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (easeOut (-3.0f), 0.0f);
    EXPECT_FLOAT_EQ (easeOut (7.0f), 1.0f);
}

TEST (EaseOut, FollowsTheBezierCurveAndNeverTurnsBack)
{
    float previous = 0.0f;
    for (int i = 1; i <= 100; ++i)
    {
        const auto x = (float) i / 100.0f;
        const auto y = easeOut (x);
        // The tolerance leaves room for an approximate solver, while the check against the
        // previous sample still rejects a curve that dips by less than that tolerance.
        EXPECT_NEAR (y, referenceEase (x), 2.0e-3) << "x = " << x;
        EXPECT_GE (y, previous) << "x = " << x;
        previous = y;
    }

    // An ease-out: most of the way covered early.
    EXPECT_GT (easeOut (0.25f), 0.6f);
}

TEST (ColourTransition, StartsTransparentAndResetJumps)
{
    ColourTransition t;
    EXPECT_EQ (t.target.getARGB(), 0x00000000u);
    EXPECT_FLOAT_EQ (t.fromAlpha, 1.0f);
    EXPECT_FLOAT_EQ (t.toAlpha, 1.0f);
    EXPECT_FALSE (t.isRunning());

    // A reset shows its colour at once, with no advance() needed and nothing left running.
    t.reset (juce::Colour (0xff43a6e0));
    EXPECT_EQ (t.getCurrentColour().getARGB(), 0xff43a6e0u);
    EXPECT_FLOAT_EQ (t.hueDelta, 0.0f);
    EXPECT_FALSE (t.isRunning());
}

TEST (ColourTransition, HueTakesTheShortWayThroughRed)
{
    const auto red = juce::Colour (0.98f, 0.9f, 0.9f, 1.0f);
    const auto orange = juce::Colour (0.05f, 0.9f, 0.9f, 1.0f);

    // Both directions are tried because a plain subtraction gives -0.93 one way and 0.93 the
    // other, and each must be wrapped to the short signed arc.
    for (auto [from, to, delta] : { std::tuple { red, orange, 0.07f }, std::tuple { orange, red, -0.07f } })
    {
        ColourTransition t;
        t.reset (from);
        t.transitionTo (to, 280.0f);
        EXPECT_NEAR (t.hueDelta, delta, 0.005f);

        // Twenty frames of 16 ms make 320 ms, past the 280 ms duration, so the loop also covers
        // frames after the end. The arc limit of 0.075 is the 0.07 arc plus a little for 8-bit
        // rounding.
        for (int frame = 0; frame < 20; ++frame)
        {
            t.advance (16.0f);
            const auto hue = hueOf (t.getCurrentColour());
            // Every frame stays on the short arc between the two hues.
            EXPECT_LE (hueDistance (hue, from.getHue()) + hueDistance (hue, to.getHue()), 0.075f) << "frame " << frame;
        }

        EXPECT_FALSE (t.isRunning());
        // The end is compared bit for bit: a finished transition must show the target itself, not
        // a colour rebuilt from rounded hue and saturation.
        EXPECT_EQ (t.getCurrentColour().getARGB(), to.getARGB());
    }
}

TEST (ColourTransition, GreyEndsKeepTheColoursHue)
{
    const auto grey = juce::Colour (0xff808080);
    const auto blue = juce::Colour (0xff43a6e0);

    ColourTransition in;
    in.reset (grey);
    in.transitionTo (blue, 280.0f);

    ColourTransition out;
    out.reset (blue);
    out.transitionTo (grey, 280.0f);

    for (auto* t : { &in, &out })
    {
        // JUCE reports hue 0 for a grey, while this blue sits near 0.56. Blending from that 0
        // would sweep through unrelated hues, so the grey end borrows the blue's hue and just the
        // other components move.
        EXPECT_FLOAT_EQ (t->fromHue, blue.getHue());
        EXPECT_FLOAT_EQ (t->toHue, blue.getHue());
        EXPECT_FLOAT_EQ (t->hueDelta, 0.0f);
    }

    // Sixteen frames reach 256 ms, so both transitions are still under way at each sample.
    for (int frame = 0; frame < 16; ++frame)
    {
        in.advance (16.0f);
        out.advance (16.0f);
        for (auto* t : { &in, &out })
        {
            const auto c = t->getCurrentColour();
            if (c.getSaturation() > 0.1f) // 8-bit channels blur the hue of near-greys
                EXPECT_LT (hueDistance (c.getHue(), blue.getHue()), 0.01f) << "frame " << frame;
        }
    }
}

TEST (ColourTransition, EasesAlphaAndRestartsFromTheShownColour)
{
    ColourTransition t;
    // Start and target share the same red, which leaves alpha as the one component that changes.
    t.reset (juce::Colour (0x00ff0000));
    t.transitionTo (juce::Colour (0xffff0000), 100.0f);

    // Negative time is ignored, so a clock that steps back cannot take elapsed below zero.
    t.advance (-50.0f);
    EXPECT_FLOAT_EQ (t.elapsed, 0.0f);

    t.advance (50.0f);
    const auto halfway = t.getCurrentColour();
    EXPECT_NEAR (halfway.getFloatAlpha(), easeOut (0.5f), 0.01f);

    // A new target mid-way starts from what is on screen, not from the old start.
    t.transitionTo (juce::Colour (0xff0000ff), 100.0f);
    // The restart must take over the half-faded alpha. Starting again from the old transparent red
    // would make the colour jump on the very frame the target changes.
    EXPECT_NEAR (t.fromAlpha, halfway.getFloatAlpha(), 0.005f);
    EXPECT_EQ (t.getCurrentColour().getARGB(), halfway.getARGB());

    t.advance (500.0f);
    // Elapsed time restarted at zero with the new target, and the 500 ms step is held at the 100
    // ms duration.
    EXPECT_FLOAT_EQ (t.elapsed, 100.0f);
    EXPECT_EQ (t.getCurrentColour().getARGB(), 0xff0000ffu);
}

TEST (StaggeredReveal, IdleShowsAllAndArmedHidesAllAtFullDistance)
{
    StaggeredReveal r;
    r.count = 4;

    // The indices -1 and 9 lie outside the four items on purpose: a lookup must work for them in
    // the idle and the armed state alike.
    for (int i : { -1, 0, 3, 9 })
    {
        EXPECT_FLOAT_EQ (r.getItemState (i).opacity, 1.0f);
        EXPECT_FLOAT_EQ (r.getItemState (i).offset, 0.0f);
    }
    EXPECT_FLOAT_EQ (r.getOverallProgress(), 1.0f);

    r.start();
    for (int i : { -1, 0, 3, 9 })
    {
        EXPECT_FLOAT_EQ (r.getItemState (i).opacity, 0.0f);
        EXPECT_FLOAT_EQ (r.getItemState (i).offset, 8.0f);
    }
    EXPECT_FLOAT_EQ (r.getOverallProgress(), 0.0f);
}

TEST (StaggeredReveal, ItemsStartOneStaggerApartAndOutOfRangeIndicesClamp)
{
    StaggeredReveal r;
    r.count = 4;
    r.start();
    r.advance (1000.0f); // armed -> running, without adding time
    EXPECT_EQ (r.state, StaggeredReveal::running);
    EXPECT_FLOAT_EQ (r.elapsed, 0.0f);

    r.advance (100.0f);
    for (int k = 0; k < 4; ++k)
    {
        // At 100 ms the items have run for 100, 60, 20 and -20 ms of their 280. The negative value
        // relies on easeOut's clamp, so item 3 is still fully hidden at offset 8.
        const auto expected = easeOut ((100.0f - 40.0f * (float) k) / 280.0f);
        EXPECT_FLOAT_EQ (r.getItemState (k).opacity, expected) << k;
        EXPECT_FLOAT_EQ (r.getItemState (k).offset, (1.0f - expected) * 8.0f) << k;
    }

    EXPECT_FLOAT_EQ (r.getItemState (7).opacity, r.getItemState (3).opacity);
    EXPECT_FLOAT_EQ (r.getItemState (-2).opacity, r.getItemState (0).opacity);
}

// The overall progress waits 156 ms and then eases over 364 ms, which together make the 520 ms
// minimum. One item alone would need just 280 ms, so this minimum decides when the state returns
// to idle.
TEST (StaggeredReveal, OneItemStillRunsTheMinimumSpanWithALateStart)
{
    StaggeredReveal r;
    r.start();
    // This first step only moves the reveal from armed to running; its 16 ms are not counted in
    // the sums below.
    r.advance (16.0f);

    r.advance (156.0f);
    EXPECT_FLOAT_EQ (r.getOverallProgress(), 0.0f);

    r.advance (100.0f);
    EXPECT_FLOAT_EQ (r.getOverallProgress(), easeOut (100.0f / 364.0f));
    EXPECT_EQ (r.state, StaggeredReveal::running);

    r.advance (263.0f); // 519 ms in
    EXPECT_EQ (r.state, StaggeredReveal::running);
    r.advance (1.0f);
    EXPECT_EQ (r.state, StaggeredReveal::idle);
    EXPECT_FLOAT_EQ (r.getOverallProgress(), 1.0f);
}

TEST (StaggeredReveal, LongRowsRunUntilTheLastItemIsIn)
{
    StaggeredReveal r;
    r.count = 12;
    // The last of twelve items starts at 11 * 40 = 440 ms and needs 280 more, so the span is 720
    // ms, longer than the 520 ms minimum.
    EXPECT_FLOAT_EQ (r.getSpan(), 11.0f * 40.0f + 280.0f);

    r.start();
    r.advance (16.0f);
    // At 700 ms the last item is 260 ms into its 280, so the reveal must not have gone idle yet.
    r.advance (700.0f);
    EXPECT_EQ (r.state, StaggeredReveal::running);
    EXPECT_LT (r.getItemState (11).opacity, 1.0f);
    r.advance (20.0f);
    EXPECT_EQ (r.state, StaggeredReveal::idle);
}
