/*
 * Draws a two-bar level meter and advances it frame by frame. setLevels only stores targets; tick
 * eases the displayed levels toward them, runs the peak hold and, for each value that moved far
 * enough, marks the changed area and copies the value to its shown counterpart. paint reads just
 * the shown copies. layoutFor gives both sides the same geometry, and barChangeArea and
 * holdLineArea must stay in step with drawBar and paint, or stale pixels remain.
 */
#include "ui_kit/glass/FlatMeter.h"

#include "ui_kit/ControllerLink.h"
#include "ui_kit/glass/GlassDrawing.h"
#include "ui_kit/glass/GlassFonts.h"
#include "ui_kit/glass/GlassPalette.h"

#include <cmath>

namespace orvan::glass
{
namespace
{
// Shares of the remaining distance covered per tick, so the speed depends on how often tick runs.
// A jump from -100 to 0 dB shows -15 after one tick and -2.25 after two.
constexpr float peakAttack = 0.85f, peakRelease = 0.24f;
constexpr float rmsAttack = 0.5f, rmsRelease = 0.14f;
// A new peak is held for 24 ticks; from the 25th on the line falls 0.7 dB a tick, unless the peak
// bar catches it.
constexpr int holdFrames = 24;
constexpr float holdFallDb = 0.7f;
constexpr float visibleChangeDb = 0.02f;
// Lower than the bars' floor of -60, so a hold between the two reads as a number while its line
// already rests at the bottom.
constexpr float silentHoldDb = -90.0f;

float follow (float display, float target, float attack, float release)
{
    return display + (target - display) * (target > display ? attack : release);
}

float wrapUnit (float hue)
{
    // fmod keeps the sign of its input: -0.05 stays -0.05 here, and the next line turns it into
    // 0.95.
    hue = std::fmod (hue, 1.0f);
    return hue < 0.0f ? hue + 1.0f : hue;
}
} // namespace

FlatMeter::FlatMeter (juce::String meterCaption)
    : caption (std::move (meterCaption))
{
    orvan::ui::setTitleAndDescription (*this, caption + " level meter", "Peak and RMS level in dB");
}

void FlatMeter::setAccentColour (juce::Colour accent)
{
    accentApplied = true;

    float dh, ds, db, ah, as, ab;
    defaultMeterColour.getHSB (dh, ds, db);
    accent.getHSB (ah, as, ab);

    // Hue is a circle, so take the shorter way round: from 0.9 to 0.1 the difference of -0.8
    // becomes 0.2, and a quarter of it gives 0.95.
    auto d = ah - dh;
    if (d > 0.5f)
        d -= 1.0f;
    else if (d < -0.5f)
        d += 1.0f;

    meterColour = juce::Colour::fromHSV (wrapUnit (dh + 0.25f * d), ds + 0.25f * (as - ds), db + 0.25f * (ab - db), 1.0f);
    repaint();
}

void FlatMeter::setLevels (float peakDb, float rmsDb) noexcept
{
    peakTarget = peakDb;
    rmsTarget = rmsDb;
}

void FlatMeter::tick()
{
    peakDisplay = follow (peakDisplay, peakTarget, peakAttack, peakRelease);
    rmsDisplay = follow (rmsDisplay, rmsTarget, rmsAttack, rmsRelease);

    // Equality counts as a new peak, so a steady level keeps renewing the hold time.
    if (holdDb <= peakDisplay)
    {
        holdDb = peakDisplay;
        holdTicks = holdFrames;
    }
    else if (holdTicks <= 0)
    {
        holdDb = std::max (holdDb - holdFallDb, peakDisplay);
    }
    else
    {
        --holdTicks;
    }

    // Compared with what is shown, not with the previous tick, so slow drift adds up until it
    // passes 0.02 dB and is painted.
    const auto peakMoved = std::abs (peakDisplay - shownPeak) > visibleChangeDb;
    const auto rmsMoved = std::abs (rmsDisplay - shownRms) > visibleChangeDb;
    const auto holdMoved = std::abs (holdDb - shownHold) > visibleChangeDb;

    // Only what moved is painted again: the rest of a 400-pixel meter stays.
    const auto layout = layoutFor ((float) getWidth(), (float) getHeight());
    if (peakMoved)
    {
        // The area needs the old level, so shownPeak changes only afterwards.
        repaint (barChangeArea (layout.peakBar, shownPeak, peakDisplay));
        shownPeak = peakDisplay;
    }
    if (rmsMoved)
    {
        repaint (barChangeArea (layout.rmsBar, shownRms, rmsDisplay));
        shownRms = rmsDisplay;
    }
    if (holdMoved)
    {
        repaint (holdLineArea (layout, shownHold));
        repaint (holdLineArea (layout, holdDb));
        if (formatReadout (holdDb) != formatReadout (shownHold))
            repaint (layout.readout.getSmallestIntegerContainer().expanded (1));
        shownHold = holdDb;
    }
}

FlatMeter::Layout FlatMeter::layoutFor (float w, float h) noexcept
{
    Layout l;
    const auto captionH = std::min (h, 16.0f);
    l.caption = { 2.0f, 0.0f, std::max (0.0f, w - 4.0f), captionH };
    const auto readoutH = std::min (h - captionH, 14.0f);
    l.readout = { 2.0f, h - readoutH, std::max (0.0f, w - 4.0f), readoutH };

    l.inner = std::max (0.0f, w - 4.0f);
    l.top = captionH + 4.0f;
    l.barHeight = std::max (0.0f, h - captionH - readoutH - 8.0f);
    l.bottom = l.top + l.barHeight;
    // With w = 30 and h = 400 the inner width of 26 splits into 13.58 for peak, a gap of 3 and
    // 9.42 for RMS. The bars run from y = 20 to 382.
    const auto peakW = std::min (l.inner, 0.58f * l.inner - 1.5f);
    const auto gap = std::min (l.inner - peakW, 3.0f);
    l.peakBar = { 2.0f, l.top, peakW, l.barHeight };
    l.rmsBar = { 2.0f + peakW + gap, l.top, l.inner - peakW - gap, l.barHeight };
    return l;
}

// For a bar from y = 20 to 350 each dB is 5 pixels. Going from -12 to -6 dB moves the top from 110
// to 80, and the area covers y = 79 to 115.
juce::Rectangle<int> FlatMeter::barChangeArea (juce::Rectangle<float> bar, float fromDb, float toDb)
{
    // A fill of a pixel or less is not drawn: its top is the bar's bottom.
    const auto fillTop = [bar] (float db)
    {
        const auto fillH = normalise (db) * bar.getHeight();
        return fillH <= 1.0f ? bar.getBottom() : bar.getBottom() - fillH;
    };
    const auto a = fillTop (fromDb), b = fillTop (toDb);

    // Below the higher top the rounded corners of the lower one change too,
    // and a short fill rounds all of itself; antialiasing adds a pixel each way.
    const auto upper = std::floor (std::min (a, b)) - 1.0f;
    const auto lower = std::min (std::ceil (std::max (a, b)) + 5.0f, std::ceil (bar.getBottom()) + 1.0f);
    return juce::Rectangle<float>::leftTopRightBottom (std::floor (bar.getX()) - 1.0f, upper, std::ceil (bar.getRight()) + 1.0f, lower).toNearestInt();
}

juce::Rectangle<int> FlatMeter::holdLineArea (const Layout& layout, float holdDb)
{
    // The line is 1.6 thick, hence 0.8 each way; at y = 100 the rows run from 98 to 102. paint
    // must use the same position and thickness.
    const auto y = layout.bottom - normalise (holdDb) * layout.barHeight;
    return juce::Rectangle<float>::leftTopRightBottom (1.0f, std::floor (y - 0.8f) - 1.0f, std::ceil (3.0f + layout.inner), std::ceil (y + 0.8f) + 1.0f).toNearestInt();
}

float FlatMeter::normalise (float levelDb) noexcept
{
    // -27 dB gives 33 / 66 = 0.5; levels outside -60 to 6 are pinned to 0 or 1.
    return (juce::jlimit (minDb, maxDb, levelDb) - minDb) / (maxDb - minDb);
}

juce::String FlatMeter::formatReadout (float levelDb)
{
    return levelDb <= silentHoldDb ? juce::String ("-inf") : juce::String (levelDb, 1);
}

void FlatMeter::paint (juce::Graphics& g)
{
    const auto l = layoutFor ((float) getWidth(), (float) getHeight());

    // Laying out text costs more than the few pixels a moving level repaints.
    if (g.clipRegionIntersects (l.caption.getSmallestIntegerContainer().expanded (1)))
    {
        g.setColour (GlassPalette::textMuted);
        g.setFont (glassFontWithKerning (9.5f, 0.12f, true));
        g.drawText (caption, l.caption, juce::Justification::centred, true);
    }

    if (g.clipRegionIntersects (l.readout.getSmallestIntegerContainer().expanded (1)))
    {
        g.setFont (glassFont (10.0f, false));
        g.setColour (GlassPalette::tick);
        g.drawText (formatReadout (shownHold), l.readout, juce::Justification::centred, true);
    }

    drawBar (g, l.peakBar, shownPeak, true);
    drawBar (g, l.rmsBar, shownRms, false);

    if (accentApplied)
    {
        // The scale lines go over the bars but under the hold line, which stays unbroken.
        g.setColour (juce::Colour (0xff1a1e25));
        for (auto db : { -12.0f, -24.0f, -48.0f })
            g.fillRect (juce::Rectangle<float> (2.0f, l.bottom - normalise (db) * l.barHeight - 0.5f, l.inner, 1.0f));

        g.setColour (withAlphaByte (GlassPalette::edge, 0xb2));
        g.drawRoundedRectangle (0.5f, l.top - 1.0f, l.inner + 3.0f, l.barHeight + 2.0f, 3.5f, 1.0f);
    }

    const auto holdY = l.bottom - normalise (shownHold) * l.barHeight;
    g.setColour (withAlphaByte (GlassPalette::meterHold, 0xf2));
    g.drawLine (2.0f, holdY, 2.0f + l.inner, holdY, 1.6f);
}

void FlatMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float levelDb, bool isPeak) const
{
    g.setColour (GlassPalette::well);
    g.fillRoundedRectangle (bar, 2.5f);

    const auto fillH = normalise (levelDb) * bar.getHeight();
    // barChangeArea has the same one-pixel limit; change both together.
    if (fillH <= 1.0f)
        return;

    // One gradient over the whole bar: louder levels reveal more of the bright top.
    g.setGradientFill (juce::ColourGradient::vertical (meterColour.withAlpha (isPeak ? 1.0f : 0.55f),
                                                       bar.getY(),
                                                       isPeak ? GlassPalette::meterBase
                                                              : withAlphaByte (GlassPalette::meterBase, 0xa6),
                                                       bar.getBottom()));
    g.fillRoundedRectangle (bar.getX() + 1.0f, bar.getBottom() - fillH, bar.getWidth() - 2.0f, fillH, 2.0f);
}
} // namespace orvan::glass
