/*
 * Tests a level meter through its numbers, its pixels and the areas it asks to repaint. The
 * numeric tests push levels in through a helper that sets them and advances the meter tick by
 * tick, then read back the displayed peak, RMS and hold. Picture tests draw the meter straight
 * into an image and probe single pixels, while the repaint tests need a component on the desktop,
 * because a repaint request leads nowhere without one. The meter eases towards its levels and
 * keeps its state between calls, so many tests run dozens of ticks first to let the values settle.
 */
#include "ui_kit/glass/FlatMeter.h"
#include "support/MessageLoop.h"
#include "support/RecordingPeer.h"
#include "support/Snapshot.h"
#include "ui_kit/glass/GlassPalette.h"

#include <gtest/gtest.h>

using orvan::glass::FlatMeter;
using orvan::glass::GlassPalette;
using velmora::test::closeTo;
using velmora::test::writePng;

namespace
{
// Repeats the same target before each tick, so one tick shows a single easing step and many show
// the settled value. The meter's state carries over, which makes the order of calls in a test
// matter.
void tickAt (FlatMeter& meter, float peakDb, float rmsDb, int ticks = 1)
{
    for (int i = 0; i < ticks; ++i)
    {
        meter.setLevels (peakDb, rmsDb);
        meter.tick();
    }
}

// Counts the paints that the message loop really delivers. A tick can at most request a repaint,
// so the count moves once the loop has run.
class CountingMeter : public FlatMeter
{
public:
    using FlatMeter::FlatMeter;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        FlatMeter::paint (g);
    }

    int paints = 0;
};

// Geometry of a 40 x 200 meter: bars from y 20 to 182, the peak bar from x 2
// to about 21.4, the RMS bar from about 24.4 to 38.
constexpr int meterW = 40, meterH = 200, barTop = 20, barBottom = 182;

// Draws the meter into an opaque canvas without a window or message loop. The bounds are set on
// each call because the pixel positions in these tests hold for this size alone.
juce::Image snapshot (FlatMeter& meter)
{
    meter.setBounds (0, 0, meterW, meterH);
    auto image = velmora::test::makeCanvas (meterW, meterH, GlassPalette::background);
    juce::Graphics g (image);
    meter.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (FlatMeterBallistics, PeakJumpsMostOfTheWayAndTheHoldFollowsAtOnce)
{
    FlatMeter meter ("IN");
    EXPECT_FLOAT_EQ (meter.getPeakDisplay(), -100.0f);
    EXPECT_EQ (meter.getReadoutText(), "-inf");

    tickAt (meter, 0.0f, -100.0f);
    // One tick covers 85% of the way up: from -100 towards 0 gives -100 + 0.85 * 100 = -15.
    EXPECT_FLOAT_EQ (meter.getPeakDisplay(), -15.0f);
    EXPECT_FLOAT_EQ (meter.getHoldDb(), -15.0f);
    EXPECT_EQ (meter.getHoldTicks(), 24);

    // Release is slower than attack.
    tickAt (meter, -100.0f, -100.0f);
    // Falling covers 24% of the distance instead: 85 dB above the target, the peak drops 20.4 dB
    // to -35.4.
    EXPECT_FLOAT_EQ (meter.getPeakDisplay(), -15.0f - 85.0f * 0.24f);
}

TEST (FlatMeterBallistics, RmsRisesByHalfAndFallsSlowly)
{
    FlatMeter meter ("OUT");
    tickAt (meter, -100.0f, -20.0f);
    // Half of the 80 dB from -100 to -20 gives -60. The next tick falls 14% of the remaining 40
    // dB, to -65.6.
    EXPECT_FLOAT_EQ (meter.getRmsDisplay(), -60.0f);
    tickAt (meter, -100.0f, -100.0f);
    EXPECT_FLOAT_EQ (meter.getRmsDisplay(), -60.0f - 40.0f * 0.14f);
}

TEST (FlatMeterBallistics, HoldStaysTwentyFourTicksThenFallsButNeverBelowThePeak)
{
    FlatMeter meter ("IN");
    // Sixty ticks bring the peak to practically 0 dB. The hold must still last its full 24 ticks
    // afterwards, so its countdown may not run while the peak is level with it.
    tickAt (meter, 0.0f, -10.0f, 60);
    const auto held = meter.getHoldDb();
    EXPECT_NEAR (held, 0.0f, 1.0e-3f);

    for (int i = 0; i < 24; ++i)
    {
        tickAt (meter, -30.0f, -40.0f);
        EXPECT_FLOAT_EQ (meter.getHoldDb(), held) << "tick " << i;
    }

    tickAt (meter, -30.0f, -40.0f);
    EXPECT_FLOAT_EQ (meter.getHoldDb(), held - 0.7f);

    // At 0.7 dB per tick the remaining 29.3 dB take about 42 ticks, so 80 are enough to reach the
    // peak, which has settled at -30 by then. The 1.0e-4 is slack for float rounding.
    for (int i = 0; i < 80; ++i)
    {
        const auto before = meter.getHoldDb();
        tickAt (meter, -30.0f, -40.0f);
        EXPECT_GE (meter.getHoldDb(), meter.getPeakDisplay());
        EXPECT_LE (meter.getHoldDb(), before);
        EXPECT_GE (meter.getHoldDb(), before - 0.7f - 1.0e-4f);
    }
    EXPECT_NEAR (meter.getHoldDb(), -30.0f, 0.01f);
}

TEST (FlatMeterReadout, ShowsOneDecimalAndInfBelowMinusNinety)
{
    struct Case
    {
        float db;
        const char* text;
    };
    // Exactly -90 still reads "-inf"; -89.9 is the first value here shown as a number. Rounding
    // goes to the nearest tenth, so 5.96 becomes "6.0".
    for (auto c : { Case { -100.0f, "-inf" }, Case { -90.0f, "-inf" }, Case { -89.9f, "-89.9" }, Case { -3.24f, "-3.2" }, Case { 0.0f, "0.0" }, Case { 5.96f, "6.0" } })
        EXPECT_EQ (FlatMeter::formatReadout (c.db), juce::String (c.text)) << c.db;
}

TEST (FlatMeterScale, LevelsMapLinearlyAndClampToTheRange)
{
    EXPECT_FLOAT_EQ (FlatMeter::normalise (10.0f), 1.0f);
    EXPECT_FLOAT_EQ (FlatMeter::normalise (6.0f), 1.0f);
    // The midpoint pins the lower end of the scale: with 1 at 6 dB, a value of 0.5 at -27 puts 0
    // at -60, a span of 66 dB.
    EXPECT_FLOAT_EQ (FlatMeter::normalise (-27.0f), 0.5f);
    EXPECT_FLOAT_EQ (FlatMeter::normalise (-70.0f), 0.0f);
}

TEST (FlatMeterAccent, TintsAQuarterOfTheWayFromTheOwnColourEveryTime)
{
    FlatMeter meter ("IN");
    EXPECT_EQ (meter.getMeterColour().getARGB(), 0xff86d4f2u);
    EXPECT_FALSE (meter.isAccentApplied());

    const juce::Colour red (0xffe5533a);
    meter.setAccentColour (red);
    const auto tint = meter.getMeterColour();
    EXPECT_TRUE (meter.isAccentApplied());

    // From cyan to red the short way round passes through blue and magenta.
    auto d = red.getHue() - FlatMeter::defaultMeterColour.getHue();
    // Hue is a circle from 0 to 1, so a difference beyond half a turn is taken the other way. Here
    // it is about 0.02 - 0.55 = -0.52, which becomes about 0.48.
    d += d < -0.5f ? 1.0f : (d > 0.5f ? -1.0f : 0.0f);
    EXPECT_GT (d, 0.0f);
    EXPECT_NEAR (tint.getHue(), FlatMeter::defaultMeterColour.getHue() + 0.25f * d, 0.01f);
    EXPECT_NEAR (tint.getSaturation(),
                 FlatMeter::defaultMeterColour.getSaturation() + 0.25f * (red.getSaturation() - FlatMeter::defaultMeterColour.getSaturation()),
                 0.01f);
    EXPECT_EQ (tint.getAlpha(), 255);

    // Going through another accent and back must give the identical tint. If the tint were mixed
    // from the current colour instead of the meter's own, it would drift with each change.
    meter.setAccentColour (juce::Colour (0xff5bc48e));
    meter.setAccentColour (red);
    EXPECT_EQ (meter.getMeterColour(), tint);
}

TEST (FlatMeterAccent, SaysWhatItIsToAccessibility)
{
    FlatMeter meter ("OUT");
    EXPECT_EQ (meter.getTitle(), "OUT level meter");
    EXPECT_EQ (meter.getDescription(), "Peak and RMS level in dB");
}

TEST (FlatMeterPaint, BarsFillToTheirLevelsAndTheScaleNeedsAnAccent)
{
    FlatMeter meter ("IN");
    const auto silent = snapshot (meter);
    writePng (silent, "flat-meter-silent");

    // Empty bars are bare tracks; no scale ticks or frame without an accent.
    EXPECT_TRUE (closeTo (silent.getPixelAt (10, 100), GlassPalette::well, 1));
    EXPECT_TRUE (closeTo (silent.getPixelAt (30, 100), GlassPalette::well, 1));
    // Row 64 is where -12 dB falls: (-12 + 60) / 66 = 0.727 of the 162-pixel bar, about 118 pixels
    // up from 182. The accented picture below probes the same pixel.
    EXPECT_TRUE (closeTo (silent.getPixelAt (10, 64), GlassPalette::well, 1));
    EXPECT_TRUE (closeTo (silent.getPixelAt (0, 100), GlassPalette::background, 1));

    tickAt (meter, 10.0f, -70.0f, 40);
    const auto loud = snapshot (meter);
    writePng (loud, "flat-meter-full-peak");
    // The peak bar is full: its bright top shows just under the bar top.
    EXPECT_GT (loud.getPixelAt (10, barTop + 3).getBrightness(), 0.8f);
    EXPECT_TRUE (closeTo (loud.getPixelAt (10, barBottom - 3), GlassPalette::meterBase, 12));
    // The RMS bar at -70 dB stays empty.
    EXPECT_TRUE (closeTo (loud.getPixelAt (31, 100), GlassPalette::well, 1));
    // The hold sits at the top, across both bars.
    EXPECT_GT (loud.getPixelAt (31, barTop).getBrightness(), 0.6f);

    meter.setAccentColour (juce::Colour (0xff43a6e0));
    // The hold is the slowest part to clear: 24 ticks of waiting, then at most 110 dB at 0.7 dB
    // per tick, about 158 more. With too few ticks its line could still lie on the bars and spoil
    // the pixel checks.
    tickAt (meter, -100.0f, -100.0f, 200);
    const auto accented = snapshot (meter);
    writePng (accented, "flat-meter-accent-scale");
    // The -12 dB tick crosses the empty bars, and the frame surrounds them.
    EXPECT_FALSE (closeTo (accented.getPixelAt (10, 64), GlassPalette::well, 1));
    EXPECT_FALSE (closeTo (accented.getPixelAt (0, 100), GlassPalette::background, 1));
}

TEST (FlatMeterPaint, HalfLevelsRevealHalfOfEachBar)
{
    FlatMeter meter ("OUT");
    meter.setAccentColour (juce::Colour (0xffe5533a));
    tickAt (meter, -27.0f, -27.0f, 200);
    const auto image = snapshot (meter);
    writePng (image, "flat-meter-half");

    // -27 dB is half of the scale, so both bars should end near row 101. The probes keep 14 rows
    // above and 8 below, clear of the soft edge.
    const auto middle = (barTop + barBottom) / 2;
    for (int x : { 10, 31 })
    {
        EXPECT_TRUE (closeTo (image.getPixelAt (x, middle - 14), GlassPalette::well, 2)) << x;
        EXPECT_FALSE (closeTo (image.getPixelAt (x, middle + 8), GlassPalette::well, 8)) << x;
    }
    // The peak bar is the stronger of the two.
    EXPECT_GT (image.getPixelAt (10, middle + 10).getBrightness(), image.getPixelAt (31, middle + 10).getBrightness());
    EXPECT_EQ (meter.getReadoutText(), "-27.0");
}

TEST (FlatMeterPaint, SteadyLevelsCostNoRepaints)
{
    CountingMeter meter ("IN");
    meter.setBounds (100, 100, meterW, meterH);
    // The meter needs a desktop window here, since JUCE calls paint from the message loop for
    // components that are on screen.
    meter.addToDesktop (0);
    meter.setVisible (true);
    velmora::test::runMessageLoopUntil ([&]
                                        { return meter.paints > 0; },
                                        2000);

    tickAt (meter, -6.0f, -12.0f);
    ASSERT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return meter.paints > 1; },
                                                     2000));

    // Converge, then a long steady stretch.
    for (int i = 0; i < 100; ++i)
        tickAt (meter, -6.0f, -12.0f);
    // Lets repaints still pending from the convergence arrive before the count is taken; otherwise
    // they would be counted against the steady stretch.
    velmora::test::runMessageLoopFor (100);

    const auto settled = meter.paints;
    // The loop runs after each tick so that a needless repaint would be delivered and counted, not
    // merged with later ones.
    for (int i = 0; i < 50; ++i)
    {
        tickAt (meter, -6.0f, -12.0f);
        velmora::test::runMessageLoopFor (2);
    }
    EXPECT_EQ (meter.paints, settled);

    // A real change must paint again, which shows that the unchanged count above came from steady
    // levels and not from painting having stopped.
    tickAt (meter, 0.0f, -12.0f);
    EXPECT_TRUE (velmora::test::runMessageLoopUntil ([&]
                                                     { return meter.paints > settled; },
                                                     2000));
    meter.removeFromDesktop();
}

namespace
{
/** A meter on an opaque backdrop in a window of its own, whose dirty areas the test reads. */
class MeterWindow : public juce::Component
{
public:
    MeterWindow()
    {
        setOpaque (true);
        addAndMakeVisible (meter);
        // The accent switches on the scale ticks and the frame, so the partial repaints have to
        // restore those as well as the bars.
        meter.setAccentColour (juce::Colour (0xffe5533a));
        setSize (80, 420);
        meter.setBounds (20, 10, 36, 384);
    }

    void paint (juce::Graphics& g) override { g.fillAll (GlassPalette::background); }

    FlatMeter meter { "IN" };
};

class FlatMeterDirtyAreaTest : public ::testing::Test
{
public:
    // The peer exists once the window is on the desktop, so it is fetched after that. Painting
    // what is pending here keeps the first full paint out of the first frame's dirty list.
    FlatMeterDirtyAreaTest()
    {
        window.addToDesktop (0);
        window.setVisible (true);
        peer = &window.getRecordingPeer();
        peer->performAnyPendingRepaintsNow();
    }

    /** One frame at these levels: what it marked dirty, in the window's coordinates, then painted. */
    juce::RectangleList<int> frame (float peakDb, float rmsDb)
    {
        tickAt (window.meter, peakDb, rmsDb);
        // Copies the list before painting, so the result still tells what the tick marked.
        auto marked = peer->dirty;
        peer->performAnyPendingRepaintsNow();
        return marked;
    }

    // Sums the separate rectangles, because the bounds around them would also count the untouched
    // gaps between them.
    static int areaOf (const juce::RectangleList<int>& list)
    {
        int area = 0;
        for (const auto& r : list)
            area += r.getWidth() * r.getHeight();
        return area;
    }

    velmora::test::OnRecordingPeer<MeterWindow> window;
    velmora::test::RecordingPeer* peer = nullptr;
};
} // namespace

TEST_F (FlatMeterDirtyAreaTest, PaintingOnlyWhatEachFrameMarkedLeavesTheSamePictureAsAFullRepaint)
{
    // Rises, falls, the hold falling on its own, silence and a full scale bar.
    const float levels[][2] = { { -6.0f, -12.0f }, { -6.5f, -12.2f }, { -30.0f, -35.0f }, { -30.0f, -35.0f }, { -59.0f, -100.0f }, { -100.0f, -100.0f }, { 10.0f, 0.0f }, { -58.5f, -59.5f }, { -20.0f, -60.0f }, { -0.5f, -3.0f } };
    int frames = 0;
    for (const auto& level : levels)
        for (int i = 0; i < 9; ++i, ++frames)
        {
            // The partly repainted picture is copied, since a plain juce::Image copy would share
            // its pixels with the peer's image and change with the full repaint. That full repaint
            // is also the base for the next frame, so a mismatch belongs to the frame named in the
            // message.
            frame (level[0], level[1]);
            const auto incremental = peer->image.createCopy();
            window.repaint();
            peer->performAnyPendingRepaintsNow();
            ASSERT_EQ (velmora::test::countDifferingPixels (incremental, peer->image, 2), 0) << "frame " << frames << " at " << level[0] << " / " << level[1] << " dB";
        }
}

TEST_F (FlatMeterDirtyAreaTest, AMovingLevelMarksItsSpanAndASteadyMeterMarksNothing)
{
    for (int i = 0; i < 200; ++i)
        frame (-20.0f, -26.0f);

    // Settled: nothing moves, nothing is marked.
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE (frame (-20.0f, -26.0f).isEmpty()) << "frame " << i;

    // The peak rises 2 dB: its bar's span and the hold line's two rows, all inside the meter.
    const auto meterBounds = window.meter.getBounds();
    const auto marked = frame (-18.0f, -26.0f);
    ASSERT_FALSE (marked.isEmpty());
    EXPECT_TRUE (meterBounds.contains (marked.getBounds())) << marked.getBounds().toString();
    // The limit is an eighth of the meter, 36 * 384 / 8 = 1728 pixels, so repainting the whole
    // meter for a small move fails.
    EXPECT_LT (areaOf (marked), meterBounds.getWidth() * meterBounds.getHeight() / 8) << marked.getBounds().toString();

    // The RMS bar alone moving leaves the peak bar, the hold and its readout alone.
    for (int i = 0; i < 200; ++i)
        frame (-18.0f, -26.0f);
    const auto layout = FlatMeter::layoutFor ((float) meterBounds.getWidth(), (float) meterBounds.getHeight());
    const auto rmsOnly = frame (-18.0f, -24.0f);
    ASSERT_FALSE (rmsOnly.isEmpty());
    // The layout is in the meter's own coordinates and the dirty list in the window's, hence the
    // added position. One extra pixel on each side allows for rounding outwards at the bar's
    // edges.
    const auto rmsColumn = layout.rmsBar.getSmallestIntegerContainer().expanded (1) + meterBounds.getPosition();
    EXPECT_TRUE (rmsColumn.contains (rmsOnly.getBounds())) << rmsOnly.getBounds().toString();
    EXPECT_FALSE (rmsOnly.intersects (layout.readout.getSmallestIntegerContainer() + meterBounds.getPosition()));
}
