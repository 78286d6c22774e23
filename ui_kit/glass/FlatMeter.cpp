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
constexpr float peakAttack = 0.85f, peakRelease = 0.24f;
constexpr float rmsAttack = 0.5f, rmsRelease = 0.14f;
constexpr int holdFrames = 24;
constexpr float holdFallDb = 0.7f;
constexpr float visibleChangeDb = 0.02f;
constexpr float silentHoldDb = -90.0f;

float follow (float display, float target, float attack, float release)
{
    return display + (target - display) * (target > display ? attack : release);
}

float wrapUnit (float hue)
{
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

    if (std::abs (peakDisplay - lastPeak) > visibleChangeDb
        || std::abs (rmsDisplay - lastRms) > visibleChangeDb
        || std::abs (holdDb - lastHold) > visibleChangeDb)
    {
        lastPeak = peakDisplay;
        lastRms = rmsDisplay;
        lastHold = holdDb;
        repaint();
    }
}

float FlatMeter::normalise (float levelDb) noexcept
{
    return (juce::jlimit (minDb, maxDb, levelDb) - minDb) / (maxDb - minDb);
}

juce::String FlatMeter::formatReadout (float levelDb)
{
    return levelDb <= silentHoldDb ? juce::String ("-inf") : juce::String (levelDb, 1);
}

void FlatMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto captionH = std::min (h, 16.0f);
    g.setColour (GlassPalette::textMuted);
    g.setFont (glassFontWithKerning (9.5f, 0.12f, true));
    g.drawText (caption, juce::Rectangle<float> (2.0f, 0.0f, std::max (0.0f, w - 4.0f), captionH), juce::Justification::centred, true);

    const auto readoutH = std::min (h - captionH, 14.0f);
    g.setFont (glassFont (10.0f, false));
    g.setColour (GlassPalette::tick);
    g.drawText (getReadoutText(), juce::Rectangle<float> (2.0f, h - readoutH, std::max (0.0f, w - 4.0f), readoutH), juce::Justification::centred, true);

    const auto inner = std::max (0.0f, w - 4.0f);
    const auto top = captionH + 4.0f;
    const auto barH = std::max (0.0f, h - captionH - readoutH - 8.0f);
    const auto peakW = std::min (inner, 0.58f * inner - 1.5f);
    const auto gap = std::min (inner - peakW, 3.0f);

    drawBar (g, { 2.0f, top, peakW, barH }, peakDisplay, true);
    drawBar (g, { 2.0f + peakW + gap, top, inner - peakW - gap, barH }, rmsDisplay, false);

    const auto bottom = top + barH;
    if (accentApplied)
    {
        g.setColour (juce::Colour (0xff1a1e25));
        for (auto db : { -12.0f, -24.0f, -48.0f })
            g.fillRect (juce::Rectangle<float> (2.0f, bottom - normalise (db) * barH - 0.5f, inner, 1.0f));

        g.setColour (withAlphaByte (GlassPalette::edge, 0xb2));
        g.drawRoundedRectangle (0.5f, top - 1.0f, inner + 3.0f, barH + 2.0f, 3.5f, 1.0f);
    }

    const auto holdY = bottom - normalise (holdDb) * barH;
    g.setColour (withAlphaByte (GlassPalette::meterHold, 0xf2));
    g.drawLine (2.0f, holdY, 2.0f + inner, holdY, 1.6f);
}

void FlatMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float levelDb, bool isPeak) const
{
    g.setColour (GlassPalette::well);
    g.fillRoundedRectangle (bar, 2.5f);

    const auto fillH = normalise (levelDb) * bar.getHeight();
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
