// The display's analysis side: draining the analyser rings, turning 4096-sample
// blocks into 192 smoothed log-spaced levels, the gain readouts and what of
// the display they make worth repainting.

#include "editor/spectrum/SpectrumCrossoverDisplay.h"

#include "ui_kit/PaintedRuns.h"

#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/ParameterValueEntry.h"
#include "ui_kit/glass/GlassFonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool isFiniteBits (float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

TextOutline makeTextOutline (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 1.0e10f, false);

    TextOutline outline;
    glyphs.createPath (outline.path);
    outline.bounds = glyphs.getBoundingBox (0, -1, true);
    return outline;
}

void drawTextOutline (juce::Graphics& g, const TextOutline& outline, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto offset = area.getCentre() - outline.bounds.getCentre();

    // A glyph outside what is being painted costs its whole edge table all the same.
    const auto shape = outline.path.getBounds().translated (offset.x, offset.y);
    if (! g.clipRegionIntersects (shape.getSmallestIntegerContainer().expanded (1)))
        return;

    g.setColour (colour);
    const orvan::ui::ScopedClipToShape clip (g, shape);
    g.fillPath (outline.path, juce::AffineTransform::translation (offset.x, offset.y));
}

//==============================================================================
void SpectrumCrossoverDisplay::pullAnalyserBlock (velmora::dsp::AnalyserFifo& ring, SpectrumTap& tap)
{
    for (;;)
    {
        const auto taken = ring.read (readBuffer.data(), maxSamplesPerRead);
        if (taken <= 0)
            break;

        for (int i = 0; i < taken; ++i)
            if (! isFiniteBits (readBuffer[(size_t) i]))
                readBuffer[(size_t) i] = 0.0f;

        tap.samples.insert (tap.samples.end(), readBuffer.begin(), readBuffer.begin() + taken);
    }

    while ((int) tap.samples.size() >= fftSize)
    {
        analyseFrame (tap);
        tap.samples.erase (tap.samples.begin(), tap.samples.begin() + hopSize);
    }
}

void SpectrumCrossoverDisplay::analyseFrame (SpectrumTap& tap)
{
    ++analysedFrames;

    // A silent frame's transform is all zeros, so every band's fresh level is
    // the floor: the same fall, without the transform and the per-band curve
    // (the window at rest with no signal analyses nothing but this).
    if (std::all_of (tap.samples.begin(), tap.samples.begin() + fftSize, [] (float x)
                     { return x == 0.0f; }))
    {
        bool changed = false;
        for (auto& bin : tap.bins)
        {
            const auto old = finiteOr (bin, floorDb);
            const auto smoothed = old < floorDb ? old + (floorDb - old) * 0.7f : old + (floorDb - old) * 0.15f;
            changed = changed || smoothed != old;
            bin = smoothed;
        }
        if (changed)
            ++binsVersion;
        return;
    }

    ++transformedFrames;
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    std::copy (tap.samples.begin(), tap.samples.begin() + fftSize, fftBuffer.begin());
    window.multiplyWithWindowingTable (fftBuffer.data(), (size_t) fftSize);

    if (fft.getSize() != 1)
        fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), false);

    bool changed = false;
    const auto rate = processor.getSampleRate();
    const auto fs = rate > 0.0 ? (float) rate : 48000.0f;
    const auto binWidth = fs / (float) fftSize;
    constexpr int lastBin = fftSize / 2 - 1;

    for (int d = 0; d < numBins; ++d)
    {
        const auto lo = 20.0f * std::pow (1000.0f, (float) d / (float) numBins);
        const auto hi = 20.0f * std::pow (1000.0f, (float) (d + 1) / (float) numBins);

        auto k0 = (int) (lo / binWidth);
        k0 = juce::jlimit (1, lastBin, k0);
        auto k1 = (int) (hi / binWidth);
        k1 = k1 < k0 ? k0 : juce::jmin (k1, lastBin);

        float magnitude = 0.0f;
        for (int k = k0; k <= k1; ++k)
            magnitude = juce::jmax (magnitude, fftBuffer[(size_t) k]);

        const auto centre = std::sqrt (lo * hi);
        const auto tilt = 4.5f * std::log2 (centre / 1000.0f);
        const auto tiltGain = tilt > -100.0f ? std::pow (10.0f, tilt * 0.05f) : 0.0f;

        const auto level = magnitude * (1.0f / 1024.0f) * tiltGain;
        auto fresh = level > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (level)) : floorDb;
        fresh = finiteOr (fresh, floorDb);

        const auto old = finiteOr (tap.bins[(size_t) d], floorDb);
        const auto smoothed = fresh > old ? old + (fresh - old) * 0.7f : old + (fresh - old) * 0.15f;
        tap.bins[(size_t) d] = smoothed;
        changed = changed || smoothed != old;
    }

    if (changed)
        ++binsVersion;
}

void SpectrumCrossoverDisplay::drainAnalyserRings()
{
    for (auto* ring : { &processor.engine.preFifo, &processor.engine.postFifo })
    {
        auto& fifo = ring->getFifo();
        fifo.finishedRead (fifo.getNumReady());
    }

    preTap.samples.clear();
    postTap.samples.clear();
}

//==============================================================================
void SpectrumCrossoverDisplay::updateFromProcessor (float e)
{
    pullAnalyserBlock (processor.engine.preFifo, preTap);
    pullAnalyserBlock (processor.engine.postFifo, postTap);

    // Gain readouts: positive while a band reduces.
    for (size_t j = 0; j < 6; ++j)
    {
        const auto target = -processor.engine.bandGainDb[j].load();
        const auto current = bandGainChange[j];
        const auto next = target > current ? current + (target - current) * 0.45f : current + (target - current) * 0.12f;
        bandGainChange[j] = next;

        const auto tenths = juce::roundToInt (next * 10.0f);
        if (tenths != gainLabelTenths[j])
        {
            gainLabelTenths[j] = tenths;
            if (tenths == 0)
                gainLabelText[j] = "0.0";
            else if (next < 0.0f)
                gainLabelText[j] = "+" + juce::String (-next, 1);
            else
                gainLabelText[j] = juce::String (-next, 1);

            gainLabelOutline[j] = makeTextOutline (gainLabelText[j], orvan::glass::glassFont (11.0f, true));
        }
    }

    if (crossfadeProgress < 1.0f)
        crossfadeProgress = juce::jmin (1.0f, crossfadeProgress + juce::jmax (e, 0.0f) / 280.0f);

    // An entry that committed or cancelled closes with the next frame.
    if (openEntryIndex >= 0 && ! getCrossoverEntry (openEntryIndex).isEditing())
    {
        const juce::Component::SafePointer<SpectrumCrossoverDisplay> safeThis (this);
        auto& entry = getCrossoverEntry (openEntryIndex);
        entry.endGestureAndRepaint();
        if (safeThis == nullptr)
            return;
        entry.setVisible (false);
        openEntryIndex = -1;
    }

    if (liveCrossover && cachedBackground.isValid())
    {
        if (++liveCrossoverFrames >= 12)
        {
            liveCrossover = false;
            backgroundDirty = true;
            liveCrossoverFrames = 0;
        }
    }
    else
    {
        liveCrossoverFrames = 0;
    }

    if (wheelGesturePending && ! gestureCoalescer.isGestureOpen())
    {
        wheelGesturePending = false;
        if (cachedBackground.isValid())
        {
            liveCrossover = false;
            liveCrossoverFrames = 0;
            backgroundDirty = true;
            repaintAll();
        }
    }

    // Parameter watch.
    bool parameterChanged = false;
    size_t next = 0;
    const auto watch = [&] (const std::atomic<float>* value)
    {
        const auto now = readRaw (value);
        parameterChanged = parameterChanged || std::abs (now - parameterSnapshot[next]) > 1.0e-6f;
        parameterSnapshot[next++] = now;
    };

    for (auto* value : crossoverValues)
        watch (value);
    for (const auto* group : { &thresholdValues, &soloValues, &muteValues, &onValues })
        for (auto* value : *group)
            watch (value);

    // What moved gets repainted, and nothing else: the whole display when a
    // setting or the background changed, else the curves after a new analysis
    // and each band's gain bar and readout as they move.
    const auto everything = parameterChanged || crossfadeProgress < 1.0f || backgroundDirty;
    if (everything)
        repaintAll();

    repaintMovedParts (! everything);
}

//==============================================================================
juce::Range<float> SpectrumCrossoverDisplay::getCurveRows() const
{
    // Each curve is a chain of quadratic pieces, each inside the triangle of
    // its control point and the midpoints beside it: no piece reaches above
    // the highest level or below the lowest. The widest stroke is 4 px.
    auto top = levelToY (preTap.bins[0]), bottom = top;
    for (const auto* tap : { &preTap, &postTap })
        for (const auto level : tap->bins)
        {
            const auto y = levelToY (level);
            top = juce::jmin (top, y);
            bottom = juce::jmax (bottom, y);
        }
    return { top - 3.0f, bottom + 3.0f };
}

juce::Rectangle<int> SpectrumCrossoverDisplay::getCurveArea (juce::Range<float> a, juce::Range<float> b, juce::Rectangle<float> plot)
{
    // Below both sets of curves the POST fill covers every pixel alike, and
    // above both the background shows: neither changes. The area runs across
    // the plot: one cut off at a side would cut the lines and bars drawn over
    // the curves, and the renderer ends a shape 1/256 of a pixel short at
    // the side of a clip.
    const auto rows = a.getUnionWith (b);
    const auto reach = plot.expanded (3.0f);
    return juce::Rectangle<float>::leftTopRightBottom (reach.getX(), rows.getStart(), reach.getRight(), rows.getEnd())
        .getIntersection (reach)
        .getSmallestIntegerContainer();
}

juce::Rectangle<int> SpectrumCrossoverDisplay::getGainBarArea (int bandIndex, juce::Rectangle<float> plot) const
{
    const auto gain = bandGainChange[(size_t) bandIndex];
    const auto length = getGainBarLength (gain, plot);
    if (length <= 0.75f)
        return {};

    const auto [lower, upper] = getBandEdges (bandIndex);
    const auto lift = gain < 0.0f;
    const auto anchored = lift ? plot.getBottom() : plot.getY();
    const auto moving = lift ? plot.getBottom() - length : levelToY (0.0f) + length;

    // The bar and its edge line, 4.5 px wide across the moving end.
    return juce::Rectangle<float>::leftTopRightBottom (frequencyToX (lower), juce::jmin (anchored, moving), frequencyToX (upper), juce::jmax (anchored, moving))
        .getUnion (juce::Rectangle<float>::leftTopRightBottom (frequencyToX (lower), moving, frequencyToX (upper), moving))
        .expanded (3.0f)
        .getSmallestIntegerContainer();
}

float SpectrumCrossoverDisplay::getGainBarLength (float gain, juce::Rectangle<float> plot) noexcept
{
    return juce::jmin (std::abs (gain), 24.0f) * plot.getHeight() * 0.4f / 24.0f;
}

const std::array<juce::Path, 2>& SpectrumCrossoverDisplay::getCurvePaths (juce::Rectangle<float> plot)
{
    if (plot != curvePlot || binsVersion != curveVersion)
    {
        curvePaths[0] = buildSpectrumPath (preTap.bins, plot);
        curvePaths[1] = buildSpectrumPath (postTap.bins, plot);
        curvePlot = plot;
        curveVersion = binsVersion;
    }
    return curvePaths;
}

void SpectrumCrossoverDisplay::repaintMovedParts (bool markDirty)
{
    const auto plot = getPlotBounds();
    if (plot.isEmpty())
        return;

    const auto mark = [this, markDirty] (juce::Rectangle<int> area)
    {
        if (markDirty && ! area.isEmpty())
            repaint (area);
    };

    if (binsVersion != paintedCurveVersion || plot != paintedCurvePlot)
    {
        const auto rows = getCurveRows();
        mark (getCurveArea (rows, paintedCurvePlot == plot ? paintedCurveRows : rows, plot));
        paintedCurveRows = rows;
        paintedCurvePlot = plot;
        paintedCurveVersion = binsVersion;
    }

    if (soloGlyph.path.isEmpty())
        buildGlyphs();

    const auto exclusionsBefore = labelExclusions;
    updateLabelExclusions (plot);

    for (int b = 0; b < 6; ++b)
    {
        auto& painted = paintedBands[(size_t) b];
        const auto gain = bandGainChange[(size_t) b];
        const auto length = getGainBarLength (gain, plot);
        const auto strong = length > 0.75f && std::abs (gain) > 0.55f;

        // The bar moves with its length; its edge and the readout's colour
        // follow whether it is long enough to show.
        if (length != painted.length || (gain < 0.0f) != painted.lift)
        {
            mark (painted.area.getUnion (getGainBarArea (b, plot)));
            painted.area = getGainBarArea (b, plot);
            painted.length = length;
            painted.lift = gain < 0.0f;
        }

        if (gainLabelTenths[(size_t) b] != painted.labelTenths || strong != painted.strong
            || labelExclusions[(size_t) b] != exclusionsBefore[(size_t) b])
        {
            mark (labelExclusions[(size_t) b].getUnion (exclusionsBefore[(size_t) b]));
            painted.labelTenths = gainLabelTenths[(size_t) b];
            painted.strong = strong;
        }
    }
}
